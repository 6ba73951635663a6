#!/usr/bin/env python3
"""Writes the benchmark inputs into a folder.

    make_inputs.py EXAMPLE OUT_DIR [COUNT | freeform:COUNT | library:COUNT ...]

From EXAMPLE (examples/tagged.m4a) it takes the bytes of the first top-level
ftyp and moov boxes and writes:

  mdat_first.mp4   ftyp, an 8 GiB mdat with a 64-bit size field, then moov
  moov_first.mp4   ftyp, moov, then the same 8 GiB mdat (the faststart layout)
  leaves_N.mp4     for each COUNT N: ftyp and a moov whose udta holds N small
                   leaf boxes, so the listing has N + 1 lines after moov's
  freeform_N.m4a   for freeform:N, an iTunes item list of N free-form items
  library/         for library:N, N copies of EXAMPLE, each with its own title
  longleaf_K.mp4   for longleaf:K, a file of K KiB: a udta holding one 256 KiB
                   leaf, then 12-byte leaves to the end (many small ranges kept
                   after a long one)
  tops_N.mp4       for tops:N, ftyp then N top-level 12-byte boxes
  samples_N.mp4    for samples:N, ftyp and a moov with one video track of N
                   samples, each with its own stts entry (durations of 1000
                   and 1001 in turn) and stsz entry, in one chunk: the tables
                   --summary sums (12 bytes a sample; bench row 15 has
                   2,000,000, a moov of 24 MB)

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


def freeform_file(ftyp: bytes, count: int) -> bytes:
    # An iTunes item list of `count` free-form items, each a mean, a name and a text value.
    items = []
    for i in range(count):
        mean = box(b"mean", bytes(4) + b"com.apple.iTunes")
        name = box(b"name", bytes(4) + b"TAG%06d" % i)
        data = box(b"data", (1).to_bytes(4, "big") + bytes(4) + b"value %d" % i)
        items.append(box(b"----", mean + name + data))
    hdlr = box(b"hdlr", bytes(8) + b"mdirappl" + bytes(9))
    meta = box(b"meta", bytes(4) + hdlr + box(b"ilst", b"".join(items)))
    mvhd = box(b"mvhd", bytes(100))
    return ftyp + box(b"moov", mvhd + box(b"udta", meta))


def longleaf_file(ftyp: bytes, kib: int) -> bytes:
    long_leaf = box(b"abcd", bytes(256 * 1024 - 8))
    leaf = box(b"tag ", b"abcd")
    count = max(0, (kib * 1024 - len(ftyp) - 16 - len(long_leaf)) // len(leaf))
    return ftyp + box(b"moov", box(b"udta", long_leaf + leaf * count))


def tops_file(ftyp: bytes, count: int) -> bytes:
    return ftyp + box(b"tag ", b"abcd") * count


def full_box(kind: bytes, payload: bytes) -> bytes:
    return box(kind, b"\0\0\0\0" + payload)


def samples_file(ftyp: bytes, count: int) -> bytes:
    matrix = struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)
    mvhd = full_box(b"mvhd", struct.pack(">5I", 0, 0, 30000, count * 1000, 0x10000)
                    + b"\1\0" + bytes(10) + matrix + bytes(24) + struct.pack(">I", 2))
    tkhd = box(b"tkhd", b"\0\0\0\3" + struct.pack(">5I", 0, 0, 1, 0, count * 1000)
               + bytes(8) + bytes(8) + matrix + struct.pack(">2I", 1920 << 16, 1080 << 16))
    mdhd = full_box(b"mdhd", struct.pack(">4I", 0, 0, 30000, count * 1000) + b"\x55\xc4\0\0")
    hdlr = full_box(b"hdlr", bytes(4) + b"vide" + bytes(12) + b"VideoHandler\0")
    avcc = box(b"avcC", bytes([1, 0x64, 0, 0x28, 0xff, 0xe0, 0]))
    avc1 = box(b"avc1", bytes(6) + struct.pack(">H", 1) + bytes(16) + struct.pack(">2H", 1920, 1080)
               + struct.pack(">2I", 0x480000, 0x480000) + bytes(4) + struct.pack(">H", 1)
               + bytes(32) + struct.pack(">Hh", 24, -1) + avcc)
    stsd = full_box(b"stsd", struct.pack(">I", 1) + avc1)
    stts = full_box(b"stts", struct.pack(">I", count)
                    + b"".join(struct.pack(">2I", 1, 1000 + i % 2) for i in range(count)))
    stsz = full_box(b"stsz", struct.pack(">2I", 0, count)
                    + b"".join(struct.pack(">I", 1000 + i % 7) for i in range(count)))
    stsc = full_box(b"stsc", struct.pack(">4I", 1, 1, count, 1))
    stco = full_box(b"stco", struct.pack(">2I", 1, 0))
    stbl = box(b"stbl", stsd + stts + stsz + stsc + stco)
    minf = box(b"minf", full_box(b"vmhd", bytes(8)) + stbl)
    trak = box(b"trak", tkhd + box(b"mdia", mdhd + hdlr + minf))
    return ftyp + box(b"moov", mvhd + trak) + box(b"mdat", b"")


def library(example: bytes, folder: pathlib.Path, count: int) -> None:
    # `count` small tagged files: the example file with the bytes of its title
    # changed per file, so that no two are the same.
    folder.mkdir(exist_ok=True)
    at = example.find(b"\xa9nam")
    for i in range(count):
        data = bytearray(example)
        if at >= 0:
            stamp = b"%05d" % (i % 100000)
            data[at + 20:at + 20 + len(stamp)] = stamp  # over "Café", 5 bytes too
        (folder / f"track{i:05d}.m4a").write_bytes(bytes(data))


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
    for arg in sys.argv[3:]:
        kind, _, number = arg.rpartition(":")
        count = int(number)
        if kind == "freeform":
            (out_dir / f"freeform_{count}.m4a").write_bytes(freeform_file(ftyp, count))
        elif kind == "longleaf":
            (out_dir / f"longleaf_{count}.mp4").write_bytes(longleaf_file(ftyp, count))
        elif kind == "tops":
            (out_dir / f"tops_{count}.mp4").write_bytes(tops_file(ftyp, count))
        elif kind == "samples":
            (out_dir / f"samples_{count}.mp4").write_bytes(samples_file(ftyp, count))
        elif kind == "library":
            library(example, out_dir / "library", count)
        else:
            (out_dir / f"leaves_{count}.mp4").write_bytes(leaves_file(ftyp, count))
    return 0


if __name__ == "__main__":
    sys.exit(main())
