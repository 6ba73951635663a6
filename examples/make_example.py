#!/usr/bin/env python3
"""Writes examples/tagged.m4a: a small file whose moov holds a udta with meta,
an item list (ordinary and free-form items) and an Xtra tag block."""
import pathlib
import struct


def box(kind: bytes, payload: bytes) -> bytes:
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def data(type_indicator: int, value: bytes) -> bytes:
    return box(b"data", struct.pack(">II", type_indicator, 0) + value)


def xtra_entry(name: bytes, value_type: int, value: bytes) -> bytes:
    record = struct.pack(">IH", 6 + len(value), value_type) + value
    body = struct.pack(">I", len(name)) + name + struct.pack(">I", 1) + record
    return struct.pack(">I", 4 + len(body)) + body


hdlr = box(b"hdlr", bytes(8) + b"mdirappl" + bytes(9))
ilst = box(b"ilst",
           box(b"\xa9nam", data(1, "Caf\u00e9 at night".encode())) +
           box(b"\xa9ART", data(1, b"The Example Band")) +
           box(b"trkn", data(0, bytes([0, 0, 0, 3, 0, 12, 0, 0]))) +
           box(b"----", box(b"mean", bytes(4) + b"com.apple.iTunes") +
               box(b"name", bytes(4) + b"MOOD") + data(1, b"calm")))
meta = box(b"meta", bytes(4) + hdlr + ilst)
xtra = box(b"Xtra",
           xtra_entry(b"WM/Category", 8, "Live\0".encode("utf-16-le")) +
           xtra_entry(b"WM/SharedUserRating", 19, struct.pack("<Q", 75)) +
           xtra_entry(b"WM/EncodingTime", 21, struct.pack("<Q", 0x01D9A1B2C3D4E5F6)))
udta = box(b"udta", meta + xtra)
mvhd = box(b"mvhd", bytes(100))
trak = box(b"trak", box(b"tkhd", bytes(84)))
moov = box(b"moov", mvhd + trak + udta)
ftyp = box(b"ftyp", b"M4A \x00\x00\x02\x00M4A isommp42")
mdat = box(b"mdat", bytes(64))

out = pathlib.Path(__file__).with_name("tagged.m4a")
out.write_bytes(ftyp + moov + mdat)
