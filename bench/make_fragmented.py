#!/usr/bin/env python3
"""Writes a fragmented MP4 of about SIZE bytes with FRAGMENTS fragments, its
media left sparse (holes read as zeros, so the file takes almost no disk): an
ftyp, a moov with one video track and its mvex/trex, then per fragment a moof
(mfhd, traf with tfhd, tfdt and a trun of 25 samples with durations, sizes and
flags) and an mdat, and at the end an mfra with a tfra entry per fragment.

Usage: make_fragmented.py OUT FRAGMENTS [SIZE]   (SIZE default 2 GiB)
"""
import struct
import sys


def box(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def full(kind, version, flags, payload):
    return box(kind, struct.pack(">I", version << 24 | flags) + payload)


def main():
    out, fragments = sys.argv[1], int(sys.argv[2])
    size = int(sys.argv[3]) if len(sys.argv) > 3 else 2 << 30
    samples = 25
    ftyp = box(b"ftyp", b"iso5" + struct.pack(">I", 512) + b"iso5iso6mp41")
    mvhd = full(b"mvhd", 0, 0, struct.pack(">IIII", 0, 0, 1000, 0) + struct.pack(">IH", 0x10000, 0x100) +
                bytes(10) + struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000) +
                bytes(24) + struct.pack(">I", 2))
    tkhd = full(b"tkhd", 0, 3, struct.pack(">IIIII", 0, 0, 1, 0, 0) + bytes(8) + struct.pack(">hhhH", 0, 0, 0, 0) +
                struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000) +
                struct.pack(">II", 1920 << 16, 1080 << 16))
    mdhd = full(b"mdhd", 0, 0, struct.pack(">IIIIHH", 0, 0, 12800, 0, 0x55C4, 0))
    hdlr = full(b"hdlr", 0, 0, bytes(4) + b"vide" + bytes(12) + b"VideoHandler\0")
    avcc = box(b"avcC", bytes([1, 100, 0, 40, 0xFF, 0xE0, 0]))
    avc1 = box(b"avc1", bytes(6) + struct.pack(">H", 1) + bytes(16) + struct.pack(">HHIIIH", 1920, 1080, 72 << 16,
               72 << 16, 0, 1) + bytes(32) + struct.pack(">Hh", 24, -1) + avcc)
    stbl = box(b"stbl", full(b"stsd", 0, 0, struct.pack(">I", 1) + avc1) + full(b"stts", 0, 0, bytes(4)) +
               full(b"stsc", 0, 0, bytes(4)) + full(b"stsz", 0, 0, bytes(8)) + full(b"stco", 0, 0, bytes(4)))
    minf = box(b"minf", full(b"vmhd", 0, 1, bytes(8)) + stbl)
    trak = box(b"trak", tkhd + box(b"mdia", mdhd + hdlr + minf))
    mvex = box(b"mvex", full(b"trex", 0, 0, struct.pack(">5I", 1, 1, 512, 0, 0x01010000)))
    moov = box(b"moov", mvhd + trak + mvex)
    head = ftyp + moov

    def moof(sequence, media):
        per = media // samples
        table = b"".join(struct.pack(">III", 512, per + (media - per * samples if i == 0 else 0),
                                     0x02000000 if i == 0 else 0x01010000) for i in range(samples))
        trun_size = 8 + 4 + 4 + 4 + len(table)
        traf_size = 8 + 16 + 20 + trun_size
        moof_size = 8 + 16 + traf_size
        traf = box(b"traf", full(b"tfhd", 0, 0x20000, struct.pack(">I", 1)) +
                   full(b"tfdt", 1, 0, struct.pack(">Q", sequence * samples * 512)) +
                   full(b"trun", 0, 0x701, struct.pack(">Ii", samples, moof_size + 8) + table))
        return box(b"moof", full(b"mfhd", 0, 0, struct.pack(">I", sequence + 1)) + traf)

    probe = len(moof(0, 1 << 20)) + 8
    media = max(samples, (size - len(head)) // fragments - probe)
    offsets = []
    with open(out, "wb") as f:
        f.write(head)
        pos = len(head)
        for i in range(fragments):
            m = moof(i, media)
            offsets.append(pos)
            f.write(m + struct.pack(">I4s", 8 + media, b"mdat"))
            f.seek(media, 1)  # the media: a hole
            pos += len(m) + 8 + media
        tfra = full(b"tfra", 1, 0, struct.pack(">III", 1, 0, fragments) +
                    b"".join(struct.pack(">QQBBB", i * samples * 512, o, 1, 1, 1)
                             for i, o in enumerate(offsets)))
        mfro = full(b"mfro", 0, 0, struct.pack(">I", 8 + len(tfra) + 16))
        f.write(box(b"mfra", tfra + mfro))


if __name__ == "__main__":
    main()
