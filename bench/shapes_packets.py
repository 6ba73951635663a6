#!/usr/bin/env python3
"""Inputs that hold Exif blocks and XMP packets shaped to cost the most per byte.

    shapes_packets.py SHAPE N_BYTES OUT_PATH

SHAPES maps each name to a function of a size in bytes that returns a whole
file of about that size (ftyp, then a moov whose udta holds the block or
packet): the same bytes every time for the same size. Run as a script it
writes one shape at one size.

  xmp_attributes     one rdf:Description with one attribute per property
  xmp_namespaces     half the packet namespace declarations on the outermost
                     element, half small property elements that look a prefix up
  xmp_empty_elements one description of `<dc:x/>` elements, end to end
  exif_ascii         up to 65,535 ASCII tags, all pointing into one text with
                     no NUL that fills the rest of the block
  exif_ifd_pointers  IFD0 of up to 65,535 Exif IFD pointers (more blocks when
                     one cannot hold the size)
  exif_entries       IFD0, the Exif, GPS and interoperability IFDs and IFD1,
                     each with as many 12-byte entries as fit (up to 65,535)
"""
import struct
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shapes_common import box, write_shape  # noqa: E402

XMP_HEAD = (b"<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
            b"<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
            b"<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>")
XMP_TAIL = b"</rdf:RDF></x:xmpmeta><?xpacket end='w'?>"
DC = b"xmlns:dc='http://purl.org/dc/elements/1.1/'"
MAX_ENTRIES = 65535



def file_with(udta_children: list) -> bytes:
    ftyp = box(b"ftyp", b"isom" + struct.pack(">I", 512) + b"isomiso2mp41")
    return ftyp + box(b"moov", box(b"udta", b"".join(udta_children)))


def xmp_file(description: bytes) -> bytes:
    return file_with([box(b"XMP_", XMP_HEAD + description + XMP_TAIL)])


def xmp_attributes(n_bytes: int) -> bytes:
    count = max(1, n_bytes // 12)
    attributes = b"".join(b" dc:a%d='v'" % i for i in range(count))
    return xmp_file(b"<rdf:Description " + DC + attributes + b"/>")


def xmp_namespaces(n_bytes: int) -> bytes:
    declarations = max(1, n_bytes // 2 // 24)
    elements = max(1, n_bytes // 2 // 12)
    # The prefix the elements use is declared last, behind all the others.
    root = b"<rdf:Description" + b"".join(b" xmlns:n%d='u:%d'" % (i, i) for i in range(declarations))
    return xmp_file(root + b" " + DC + b">" + b"<dc:x>v</dc:x>" * elements + b"</rdf:Description>")


def xmp_empty_elements(n_bytes: int) -> bytes:
    return xmp_file(b"<rdf:Description " + DC + b">" + b"<dc:x/>" * max(1, n_bytes // 7) +
                    b"</rdf:Description>")


def tiff(ifds: list, tail: bytes = b"") -> bytes:
    """A big-endian TIFF block: `ifds` is a list of (offset, entries, next):
    each entry (tag, type, count, 4 value bytes). The caller places them."""
    size = max([offset + 2 + 12 * len(entries) + 4 for offset, entries, _ in ifds] + [8])
    out = bytearray(b"MM" + struct.pack(">HI", 42, ifds[0][0]))
    out += bytes(size - len(out))
    for offset, entries, next_ifd in ifds:
        raw = struct.pack(">H", len(entries)) + b"".join(
            struct.pack(">HHI", tag, kind, count) + value for tag, kind, count, value in entries)
        out[offset:offset + len(raw) + 4] = raw + struct.pack(">I", next_ifd)
    return bytes(out) + tail


def exif_box(block: bytes) -> bytes:
    return box(b"Exif", b"Exif\0\0" + block)


def exif_ascii(n_bytes: int) -> bytes:
    entries = max(1, min(MAX_ENTRIES, n_bytes // 48))
    text_at = 8 + 2 + 12 * entries + 4
    text = b"A" * max(8, n_bytes - text_at)
    ifd0 = [(0x010E, 2, len(text), struct.pack(">I", text_at))] * entries
    return file_with([exif_box(tiff([(8, ifd0, 0)], text))])


def exif_ifd_pointers(n_bytes: int) -> bytes:
    per_block = 8 + 2 + 12 * MAX_ENTRIES + 4
    blocks = []
    left = n_bytes
    while True:
        entries = max(1, min(MAX_ENTRIES, (left - 14) // 12))
        # Every pointer leads to the same Exif IFD: IFD0 itself.
        ifd0 = [(0x8769, 4, 1, struct.pack(">I", 8))] * entries
        blocks.append(exif_box(tiff([(8, ifd0, 0)])))
        left -= per_block
        if left <= per_block // 8:
            break
    return file_with(blocks)


def exif_entries(n_bytes: int) -> bytes:
    ifd_bytes = 2 + 12 * MAX_ENTRIES + 4
    blocks = []
    left = n_bytes
    while True:
        entries = max(4, min(MAX_ENTRIES, (left - 8) // 5 // 12))
        size = 2 + 12 * entries + 4
        at = [8 + i * size for i in range(5)]  # IFD0, Exif, GPS, Interop, IFD1

        def filler(first):
            return [(first + i % 200, 3, 1, struct.pack(">HH", i & 0xFFFF, 0)) for i in range(entries)]

        ifd0 = [(0x8769, 4, 1, struct.pack(">I", at[1])), (0x8825, 4, 1, struct.pack(">I", at[2]))]
        exif = [(0xA005, 4, 1, struct.pack(">I", at[3]))]
        gps = [(1, 2, 2, b"S\0\0\0"), (2, 5, 3, struct.pack(">I", 0))]  # the value is patched below
        ifds = [(at[0], ifd0 + filler(0x0100)[:entries - 2], at[4]),
                (at[1], exif + filler(0x9000)[:entries - 1], 0),
                (at[2], gps + filler(40)[:entries - 2], 0),
                (at[3], filler(1), 0),
                (at[4], filler(0x0100), 0)]
        rationals_at = 8 + 5 * size
        gps[1] = (2, 5, 3, struct.pack(">I", rationals_at))
        ifds[2] = (at[2], gps + filler(40)[:entries - 2], 0)
        rationals = struct.pack(">6I", 48, 1, 51, 1, 30, 1)
        blocks.append(exif_box(tiff(ifds, rationals)))
        left -= 5 * ifd_bytes
        if left <= ifd_bytes:
            break
    return file_with(blocks)


SHAPES = {
    "xmp_attributes": xmp_attributes,
    "xmp_namespaces": xmp_namespaces,
    "xmp_empty_elements": xmp_empty_elements,
    "exif_ascii": exif_ascii,
    "exif_ifd_pointers": exif_ifd_pointers,
    "exif_entries": exif_entries,
}


def main(argv):
    return write_shape(argv, SHAPES, __doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
