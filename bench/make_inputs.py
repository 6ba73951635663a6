#!/usr/bin/env python3
"""Writes the benchmark inputs into a folder.

    make_inputs.py EXAMPLE OUT_DIR [COUNT ...]

From EXAMPLE (examples/tagged.m4a) it takes the bytes of the first top-level
ftyp and moov boxes and writes:

  mdat_first.mp4   ftyp, an 8 GiB mdat with a 64-bit size field, then moov
  moov_first.mp4   ftyp, moov, then the same 8 GiB mdat (the faststart layout)
  leaves_N.mp4     for each COUNT N: ftyp and a moov whose udta holds N small
                   leaf boxes, so the listing has N + 1 lines after moov's

The mdat payload is never written: the file is extended with a seek, so on a
file system with holes the 8 GiB take no disk space and no time to make.
"""
import pathlib
import struct
import sys

MDAT_SIZE = 8 << 30  # box size, header included


def box(kind: bytes, payload: bytes) -> bytes:
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def top_level_boxes(data: bytes) -> dict:
    """The bytes of the first top-level box of each type (32-bit sizes only)."""
    found = {}
    pos = 0
    while pos + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if size < 8 or pos + size > len(data):
            break
        found.setdefault(kind, data[pos:pos + size])
        pos += size
    return found


def mdat_header() -> bytes:
    # size:u32 = 1, type = mdat, size64:u64 = the whole box
    return struct.pack(">I4sQ", 1, b"mdat", MDAT_SIZE)


def write_sparse(path: pathlib.Path, parts: list) -> None:
    """Writes byte strings in order; an int stands for that many unwritten bytes."""
    with open(path, "wb") as out:
        for part in parts:
            if isinstance(part, int):
                out.seek(part, 1)
            else:
                out.write(part)
        out.truncate()  # a file that ends in a hole still gets its full length


def leaves_file(ftyp: bytes, count: int) -> bytes:
    # Each leaf: size:u32 = 12, type = "tag ", payload "abcd": one short text line each.
    leaf = box(b"tag ", b"abcd")
    udta = box(b"udta", leaf * count)
    mvhd = box(b"mvhd", bytes(100))
    return ftyp + box(b"moov", mvhd + udta)


def main() -> int:
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 1
    example = pathlib.Path(sys.argv[1]).read_bytes()
    out_dir = pathlib.Path(sys.argv[2])
    boxes = top_level_boxes(example)
    ftyp, moov = boxes.get(b"ftyp"), boxes.get(b"moov")
    if ftyp is None or moov is None:
        print(f"{sys.argv[1]}: no top-level ftyp and moov", file=sys.stderr)
        return 1
    payload = MDAT_SIZE - len(mdat_header())
    write_sparse(out_dir / "mdat_first.mp4", [ftyp, mdat_header(), payload, moov])
    write_sparse(out_dir / "moov_first.mp4", [ftyp, moov, mdat_header(), payload])
    for count in (int(arg) for arg in sys.argv[3:]):
        (out_dir / f"leaves_{count}.mp4").write_bytes(leaves_file(ftyp, count))
    return 0


if __name__ == "__main__":
    sys.exit(main())
