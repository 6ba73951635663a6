#!/usr/bin/env python3
"""Hostile inputs of any size: files that hold no box, other formats, and boxes
whose size field is 0 below the top level.

    shapes_faults.py SHAPE N_BYTES OUT_FILE

SHAPES maps each shape's name to a function of a size in bytes that returns the
bytes of a file of exactly that size (bench/hostile.py runs boxwalk on each):

  zeros          N zero bytes: read as one box of type 0 whose size field of 0
                 takes in the whole file, so a file that holds no box
  no_box         a size field of 0, a type of control bytes, then bytes that
                 repeat a pattern: no box either, but not zeros
  text           plain text lines: another format
  jpeg           a JPEG signature, then zeros: another format
  zero_udta      ftyp, then a moov whose last child is a udta with a size field
                 of 0, which holds 8-byte free boxes to the end of the file:
                 the plain listing walks every one of them, --all stops at it
  zero_item      ftyp, then moov/udta/meta/ilst whose first item has a size
                 field of 0 and holds 25-byte data boxes to the end of the file
"""
import struct
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shapes_common import box, write_shape  # noqa: E402



def fill(head: bytes, n_bytes: int, unit: bytes) -> bytes:
    """`head`, then as many `unit`s as fit in n_bytes, then zeros to n_bytes."""
    if n_bytes <= len(head):
        return head[:n_bytes]
    count = (n_bytes - len(head)) // len(unit)
    body = head + unit * count
    return body + bytes(n_bytes - len(body))


def zeros(n_bytes: int) -> bytes:
    return bytes(n_bytes)


def no_box(n_bytes: int) -> bytes:
    return fill(struct.pack(">I", 0) + b"\x01\x02\x03\x04", n_bytes, bytes(range(0x80, 0x100)))


def text(n_bytes: int) -> bytes:
    return fill(b"", n_bytes, b"a line of plain text, not a box at all\n")


def jpeg(n_bytes: int) -> bytes:
    return fill(b"\xff\xd8\xff\xe0\x00\x10JFIF\x00", n_bytes, b"\x00")


FTYP = box(b"ftyp", b"isom" + struct.pack(">I", 0) + b"isom")


def zero_udta(n_bytes: int) -> bytes:
    # The moov's own size takes in the rest of the file; its udta says 0.
    moov_size = n_bytes - len(FTYP)
    head = FTYP + struct.pack(">I", moov_size) + b"moov" + box(b"mvhd", bytes(100))
    head += struct.pack(">I", 0) + b"udta"
    return fill(head, n_bytes, box(b"free", b""))


def zero_item(n_bytes: int) -> bytes:
    rest = n_bytes - len(FTYP)
    value = box(b"data", struct.pack(">II", 1, 0) + b"value value")  # 27 bytes
    # moov, udta, meta (with its version and flags and hdlr), ilst: each reaches the end.
    hdlr = box(b"hdlr", bytes(8) + b"mdir" + bytes(13))
    head = FTYP + struct.pack(">I", rest) + b"moov" + struct.pack(">I", rest - 8) + b"udta"
    head += struct.pack(">I", rest - 16) + b"meta" + bytes(4) + hdlr
    ilst_size = rest - 16 - 12 - len(hdlr)
    head += struct.pack(">I", ilst_size) + b"ilst" + struct.pack(">I", 0) + b"\xa9nam"
    return fill(head, n_bytes, value)


SHAPES = {
    "zeros": zeros,
    "no_box": no_box,
    "text": text,
    "jpeg": jpeg,
    "zero_udta": zero_udta,
    "zero_item": zero_item,
}


def main(argv):
    return write_shape(argv, SHAPES, __doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
