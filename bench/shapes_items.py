#!/usr/bin/env python3
"""HEIF-like files whose item boxes cost the item listing the most work or
output per byte, each about a given size, always the same bytes.

SHAPES maps a name to fn(n_bytes) -> bytes:
  shared_exif        many Exif items whose extents all name one Exif block
  shared_xmp         many XMP items whose extents all name one XMP packet
  repeated_infe_iref many infe boxes of one item ID, and a large iref from it
  big_ipma           ipma entries of 255 associations, for one item ID that
                     many infe boxes give
  many_items         many items, each in iinf, iloc, ipma and iref
  huge_associations  one item with millions of associations
FAULTS maps a name to a small file whose item boxes state what cannot be.

Usage: bench/shapes_items.py SHAPE N_BYTES PATH
"""
import struct
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shapes_common import box, write_shape  # noqa: E402

# What the item listing may hold per input byte (docs/heif.md): the decoded item
# boxes of a meta, an infe of 17 bytes as a record of about 200 with its texts.
MEMORY_PER_INPUT_BYTE = 20


def u8(v):
    return struct.pack(">B", v)


def u16(v):
    return struct.pack(">H", v)


def u32(v):
    return struct.pack(">I", v)



def full(kind, version, flags, payload=b""):
    return box(kind, u8(version) + flags.to_bytes(3, "big") + payload)


def infe(item, kind, name=b"", content_type=None):
    body = (u32(item) if item > 0xFFFF else u16(item)) + u16(0) + kind + name + b"\0"
    if content_type is not None:
        body += content_type + b"\0"
    return full(b"infe", 3 if item > 0xFFFF else 2, 0, body)


def iinf(entries, count=None):
    count = len(entries) if count is None else count
    if count > 0xFFFF:
        return full(b"iinf", 1, 0, u32(count) + b"".join(entries))
    return full(b"iinf", 0, 0, u16(count) + b"".join(entries))


def iloc(items, base_size=0):
    """items: (id, construction, base_offset, [(offset, length)]); 4-byte offsets and lengths."""
    wide = len(items) > 0xFFFF or any(item[0] > 0xFFFF for item in items)
    version = 2 if wide else 1
    body = u8(0x44) + u8(base_size << 4) + (u32 if wide else u16)(len(items))
    for item, construction, base, extents in items:
        body += (u32 if wide else u16)(item) + u16(construction) + u16(0)
        body += base.to_bytes(base_size, "big") if base_size else b""
        body += u16(len(extents))
        for offset, length in extents:
            body += u32(offset) + u32(length)
    return full(b"iloc", version, 0, body)


def iref(refs):
    """refs: (type, from, [to...]), 16-bit IDs."""
    return full(b"iref", 0, 0, b"".join(box(kind, u16(src) + u16(len(to)) + b"".join(u16(t) for t in to))
                                        for kind, src, to in refs))


def ipco(properties):
    return box(b"ipco", b"".join(properties))


def ipma(entries, wide_index=False):
    """entries: (item, [property index...]), 16-bit item IDs."""
    body = u32(len(entries))
    for item, indexes in entries:
        body += u16(item) + u8(len(indexes))
        body += b"".join(u16(i) if wide_index else u8(i) for i in indexes)
    return full(b"ipma", 0, 1 if wide_index else 0, body)


def ispe(width, height):
    return full(b"ispe", 0, 0, u32(width) + u32(height))


def irot(angle):
    return box(b"irot", u8(angle))


def auxc(urn):
    return full(b"auxC", 0, 0, urn + b"\0")


FTYP = box(b"ftyp", b"heic" + u32(0) + b"mif1heic")
HDLR = full(b"hdlr", 0, 0, u32(0) + b"pict" + bytes(12) + b"\0")
PROPERTIES = [ispe(4032, 3024), irot(1), auxc(b"urn:mpeg:hevc:2015:auxid:1"), ispe(512, 512)]


def heif(children, mdat=b""):
    """ftyp, a meta of `children` (a function of the mdat payload's offset), then an mdat."""
    meta = full(b"meta", 0, 0, HDLR + children(0))
    at = len(FTYP) + len(meta) + 8
    meta = full(b"meta", 0, 0, HDLR + children(at))
    assert len(FTYP) + len(meta) + 8 == at
    return FTYP + meta + box(b"mdat", mdat)


def exif_block(n_bytes):
    """An Exif item's bytes: the offset of its TIFF header (0), then a TIFF block of
    one IFD of SHORT entries, about n_bytes long."""
    count = max(1, min(0xFFFF, (n_bytes - 18) // 12))
    ifd = u16(count) + b"".join(u16(0x1000 + i % 0xE000) + u16(3) + u32(1) + u16(i & 0xFFFF) + u16(0)
                                for i in range(count)) + u32(0)
    return u32(0) + b"MM\0*" + u32(8) + ifd


def xmp_packet(n_bytes):
    """An XMP packet of one description with about n_bytes of properties."""
    head = (b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
            b'<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">')
    tail = b"</rdf:Description></rdf:RDF></x:xmpmeta>"
    props = []
    size = len(head) + len(tail)
    i = 0
    while size < n_bytes:
        prop = b"<dc:p%d>value %d</dc:p%d>" % (i, i, i)
        props.append(prop)
        size += len(prop)
        i += 1
    return head + b"".join(props) + tail


def shared_contents(n_bytes, block, item_type, content_type, per_item):
    count = max(2, int(n_bytes * 0.4) // per_item)
    infes = [infe(i + 1, item_type, b"", content_type) for i in range(count)]

    def children(at):
        return (full(b"pitm", 0, 0, u16(1)) + iinf(infes) +
                iloc([(i + 1, 0, 0, [(at, len(block))]) for i in range(count)]))
    return heif(children, block)


def shared_exif(n_bytes):
    return shared_contents(n_bytes, exif_block(int(n_bytes * 0.6)), b"Exif", None, 31)


def shared_xmp(n_bytes):
    return shared_contents(n_bytes, xmp_packet(int(n_bytes * 0.6)), b"mime", b"application/rdf+xml", 54)


def repeated_infe_iref(n_bytes):
    """Half the bytes infe boxes of item 1, half an iref from item 1 to many items."""
    infes = [infe(1, b"grid") for _ in range(max(2, n_bytes // 2 // 17))]
    targets = max(1, n_bytes // 2 // 2)
    refs = []
    while targets > 0:
        take = min(targets, 0xFFFF)
        refs.append((b"dimg", 1, [2 + (i % 60000) for i in range(take)]))
        targets -= take

    def children(at):
        return (full(b"pitm", 0, 0, u16(1)) + iinf(infes) + iloc([(1, 0, 0, [(at, 0)])]) + iref(refs))
    return heif(children)


def big_ipma(n_bytes):
    """Half the bytes ipma entries of 255 associations for item 1, half infe boxes of item 1."""
    infes = [infe(1, b"hvc1") for _ in range(max(2, n_bytes // 2 // 17))]
    entries = [(1, [1 + (i % len(PROPERTIES)) for i in range(255)])
               for _ in range(max(1, n_bytes // 2 // 258))]

    def children(at):
        return (full(b"pitm", 0, 0, u16(1)) + iinf(infes) + iloc([(1, 0, 0, [(at, 0)])]) +
                box(b"iprp", ipco(PROPERTIES) + ipma(entries)))
    return heif(children)


def many_items(n_bytes):
    """Items of their own IDs, each with a location, two properties and a reference."""
    count = max(2, min(0xFFFE, n_bytes // 56))
    ids = range(1, count + 1)

    def children(at):
        return (full(b"pitm", 0, 0, u16(1)) + iinf([infe(i, b"hvc1") for i in ids]) +
                iloc([(i, 0, 0, [(at, 0)]) for i in ids]) +
                box(b"iprp", ipco(PROPERTIES) + ipma([(i, [1, 2]) for i in ids])) +
                iref([(b"thmb", i, [1 + i % count]) for i in ids]))
    return heif(children)


def huge_associations(n_bytes):
    """One item; ipma entries of 255 associations each, all for it."""
    entries = [(1, [1 + (i % len(PROPERTIES)) for i in range(255)]) for _ in range(max(1, n_bytes // 258))]

    def children(at):
        return (full(b"pitm", 0, 0, u16(1)) + iinf([infe(1, b"hvc1")]) + iloc([(1, 0, 0, [(at, 0)])]) +
                box(b"iprp", ipco(PROPERTIES) + ipma(entries)))
    return heif(children)


SHAPES = {
    "shared_exif": shared_exif,
    "shared_xmp": shared_xmp,
    "repeated_infe_iref": repeated_infe_iref,
    "big_ipma": big_ipma,
    "many_items": many_items,
    "huge_associations": huge_associations,
}


def _fault(items, base_size=0, idat=None, infes=None, count=None):
    infes = infes if infes is not None else [infe(i[0], b"hvc1") for i in items]
    children = iinf(infes, count) + iloc(items, base_size)
    if idat is not None:
        children += box(b"idat", idat)
    return heif(lambda at: children, b"0123456789")


FAULTS = {
    # An extent 1 TiB into a file of a few hundred bytes (its base offset 8 bytes wide).
    "extent_past_file": _fault([(1, 0, 1 << 40, [(0, 16)])], base_size=8),
    # 4 bytes from 6 in an idat of 8.
    "extent_past_idat": _fault([(1, 1, 0, [(6, 4)])], idat=b"abcdefgh"),
    # Base offset 2^64 - 16 and extent offset 32.
    "offset_past_2_64": _fault([(1, 0, (1 << 64) - 16, [(32, 4)])], base_size=8),
    # An iinf that counts 65535 entries and holds 2.
    "iinf_count": _fault([(1, 0, 0, [(0, 0)]), (2, 0, 0, [(0, 0)])], count=0xFFFF),
}


def main(argv):
    return write_shape(argv, SHAPES, __doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
