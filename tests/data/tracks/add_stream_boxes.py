#!/usr/bin/env python3
"""Writes a copy of a fragmented MP4 with the boxes of streams no writer here
makes: two pssh boxes (version 0 for one system, version 1 with key IDs) at the
end of its moov, and an emsg of each version and a prft (version 1) before its
first moof. Every moof moves by the bytes added, so the tfra entries of its
mfra are moved with it (its data offsets count from each moof and need nothing).

Usage: add_stream_boxes.py IN.mp4 OUT.mp4
"""
import struct
import sys
import uuid


def box(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def full(kind, version, flags, payload):
    return box(kind, struct.pack(">I", version << 24 | flags) + payload)


def boxes(data, start=0, end=None):
    """(offset, size, type) of each box in data[start:end]."""
    end = len(data) if end is None else end
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if size < 8:
            raise SystemExit(f"unexpected box size {size} at {pos}")
        yield pos, size, kind
        pos += size


WIDEVINE = uuid.UUID("edef8ba9-79d6-4ace-a3c8-27dcd51d21ed").bytes
COMMON = uuid.UUID("1077efec-c0b2-4d02-ace3-3c1e52e2fb4b").bytes
KID_1 = bytes.fromhex("a7e61c373e219033c21091fa607bf3b8")
KID_2 = bytes.fromhex("00112233445566778899aabbccddeeff")


def stream_boxes():
    pssh_v0 = full(b"pssh", 0, 0, WIDEVINE + struct.pack(">I", 6) + b"\x12\x04abcd")
    pssh_v1 = full(b"pssh", 1, 0, COMMON + struct.pack(">I", 2) + KID_1 + KID_2 + struct.pack(">I", 0))
    emsg_v0 = full(b"emsg", 0, 0, b"urn:scte:scte35:2013:bin\x00" + b"1\x00" +
                   struct.pack(">IIII", 90000, 4500, 9000, 7) + bytes([0xFC, 0x30, 0x11, 0x00]))
    emsg_v1 = full(b"emsg", 1, 0, struct.pack(">IQII", 1000, 40, 80, 8) +
                   b"https://example.com/events\x00" + b"chapter\x00" + b"Scene two begins")
    # NTP 2024-01-02T03:04:05Z and a half second; media time 0.
    ntp_seconds = 3913153445
    prft = full(b"prft", 1, 0, struct.pack(">IQQ", 1, ntp_seconds << 32 | 0x80000000, 0))
    return pssh_v0 + pssh_v1, emsg_v0 + emsg_v1 + prft


def main():
    data = bytearray(open(sys.argv[1], "rb").read())
    in_moov, before_moof = stream_boxes()
    top = list(boxes(data))
    moov = next(b for b in top if b[2] == b"moov")
    first_moof = next(b for b in top if b[2] == b"moof")
    out = bytearray()
    for pos, size, kind in top:
        if pos == first_moof[0]:
            out += before_moof
        if kind == b"moov":
            out += struct.pack(">I", size + len(in_moov)) + data[pos + 4:pos + size] + in_moov
        else:
            out += data[pos:pos + size]
    shift = len(in_moov) + len(before_moof)
    # Move the tfra entries with their moofs.
    for pos, size, kind in boxes(out):
        if kind != b"mfra":
            continue
        for tpos, tsize, tkind in boxes(out, pos + 8, pos + size):
            if tkind != b"tfra":
                continue
            version = out[tpos + 8]
            lengths, count = struct.unpack(">II", out[tpos + 16:tpos + 24])
            entry = (16 if version else 8) + sum(((lengths >> s) & 3) + 1 for s in (4, 2, 0))
            wide = ">Q" if version else ">I"
            step = 8 if version else 4
            for i in range(count):
                at = tpos + 24 + i * entry + step
                (offset,) = struct.unpack(wide, out[at:at + step])
                out[at:at + step] = struct.pack(wide, offset + shift)
    open(sys.argv[2], "wb").write(out)


if __name__ == "__main__":
    main()
