#!/usr/bin/env python3
"""Writes two small files of what no writer here makes, each box laid out as
the writers that do make them lay it out:

- entries.mp4: a movie with an initial object descriptor (iods) and ID3 tags
  in a meta (ID32: a text frame, a comment and a picture), and one track per
  sample entry whose boxes a listing must reach: WebVTT (vttC, vlab) in a text
  track, IAMF audio (iacb, btrt), boxed metadata (mebx with its keys), text
  metadata (mett, btrt), PCM in MP4 (ipcm, pcmC), and an H.264 video track
  with its aperture sizes (tapt: clef, prof, enof), a Dolby Vision
  configuration, coding constraints (ccst), a composition shift (cslg) and a
  10-byte nclx colr; the text track has a null media header (nmhd).
- uncompressed.heic: an uncompressed image item (unci) with its component
  definition (cmpd), its layout (uncC), a compression configuration (cmpC)
  and the compressed units (icef).

Usage: make_entries.py OUT_FOLDER
"""
import os
import struct
import sys


def box(kind, payload=b""):
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def full(kind, version, flags, payload=b""):
    return box(kind, struct.pack(">I", version << 24 | flags) + payload)


def u16(v):
    return struct.pack(">H", v)


def u32(v):
    return struct.pack(">I", v)


UNITY = struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)


def sample_entry(kind, fields, children=b""):
    return box(kind, b"\0" * 6 + u16(1) + fields + children)


def visual(width, height):
    return (b"\0" * 16 + u16(width) + u16(height) + u32(0x480000) * 2 + u32(0) + u16(1)
            + b"\0" * 32 + u16(24) + u16(0xFFFF))


def audio(channels, size, rate):
    return b"\0" * 8 + u16(channels) + u16(size) + u16(0) + u16(0) + u32(rate << 16)


def trak(track_id, handler, media_header, entry, width=0, height=0, extra_stbl=b"", extra_trak=b""):
    tkhd = full(b"tkhd", 0, 3, u32(0) + u32(0) + u32(track_id) + u32(0) + u32(1000) + b"\0" * 8
                + u16(0) + u16(0) + u16(0) + u16(0) + UNITY + u32(width << 16) + u32(height << 16))
    mdhd = full(b"mdhd", 0, 0, u32(0) + u32(0) + u32(1000) + u32(1000) + u16(0x55C4) + u16(0))
    hdlr = full(b"hdlr", 0, 0, u32(0) + handler + b"\0" * 12 + b"Handler\0")
    dinf = box(b"dinf", full(b"dref", 0, 0, u32(1) + full(b"url ", 0, 1)))
    stbl = box(b"stbl", full(b"stsd", 0, 0, u32(1) + entry) + full(b"stts", 0, 0, u32(0))
               + full(b"stsc", 0, 0, u32(0)) + full(b"stsz", 0, 0, u32(0) + u32(0))
               + full(b"stco", 0, 0, u32(0)) + extra_stbl)
    minf = box(b"minf", media_header + dinf + stbl)
    return box(b"trak", tkhd + extra_trak + box(b"mdia", mdhd + hdlr + minf))


def id3_frame(kind, body):
    return kind + u32(len(body)) + b"\0\0" + body


def id3_tag():
    # ID3v2.3: a title in Latin-1, a comment in UTF-16 and a front cover.
    frames = (id3_frame(b"TIT2", b"\0Caf\xe9 tune")
              + id3_frame(b"COMM", b"\x01eng" + b"\xff\xfe\0\0" + b"\xff\xfe" + "Nice".encode("utf-16-le"))
              + id3_frame(b"APIC", b"\0image/png\0\x03Cover\0" + b"\x89PNG" + b"\0" * 28))
    frames += b"\0" * 16  # padding
    size = len(frames)
    synchsafe = (size & 0x7F) | (size >> 7 & 0x7F) << 8 | (size >> 14 & 0x7F) << 16 | (size >> 21 & 0x7F) << 24
    return b"ID3" + bytes([3, 0, 0]) + u32(synchsafe) + frames


def entries_mp4():
    ftyp = box(b"ftyp", b"isom" + u32(512) + b"isomiso6mp41")
    mvhd = full(b"mvhd", 0, 0, u32(0) + u32(0) + u32(1000) + u32(1000) + u32(0x10000) + u16(0x100)
                + b"\0" * 10 + UNITY + b"\0" * 24 + u32(8))
    # The initial object descriptor: ID 1, no profiles asked for (0xFF).
    iods = full(b"iods", 0, 0, bytes([0x10, 0x07, 0x00, 0x4F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF]))
    meta = full(b"meta", 0, 0, full(b"hdlr", 0, 0, u32(0) + b"ID32" + b"\0" * 12 + b"\0")
                + full(b"ID32", 0, 0, u16(0x15C7) + id3_tag()))
    nmhd = full(b"nmhd", 0, 0)
    smhd = full(b"smhd", 0, 0, u32(0))
    vmhd = full(b"vmhd", 0, 1, b"\0" * 8)
    wvtt = sample_entry(b"wvtt", b"", box(b"vttC", b"WEBVTT") + box(b"vlab", b"urn:example:label"))
    iamf = sample_entry(b"iamf", audio(0, 16, 0),
                        box(b"iacb", bytes([1, 3, 0xF8, 0x06, 0x40])) + box(b"btrt", u32(0) + u32(96000) + u32(64000)))
    # Boxed metadata: a key table of two local key IDs, each with its key's name.
    keyd = lambda name: box(b"keyd", b"mdta" + name)
    mebx = sample_entry(b"mebx", b"", box(b"keys", box(b"lidl", keyd(b"com.apple.quicktime.scene-illuminance"))
                                                   + box(b"lidp", keyd(b"com.apple.quicktime.detected-face"))))
    mett = sample_entry(b"mett", b"\0" + b"application/json\0", box(b"btrt", u32(0) + u32(800) + u32(400)))
    ipcm = sample_entry(b"ipcm", audio(2, 16, 48000), full(b"pcmC", 0, 0, bytes([1, 16])))
    # H.264 with a Dolby Vision configuration (profile 9, level 5, RPU and base layer).
    avcc = box(b"avcC", bytes([1, 100, 0, 30, 0xFF, 0xE0, 0]))
    dovi = box(b"dvvC", bytes([1, 0]) + u16(9 << 9 | 5 << 3 | 5) + bytes([0x20]) + b"\0" * 19)
    ccst = full(b"ccst", 0, 0, bytes([0x7C, 0, 0, 0]))
    colr = box(b"colr", b"nclx" + u16(1) + u16(1) + u16(1))
    avc1 = sample_entry(b"avc1", visual(64, 48)[:], avcc + dovi + colr + ccst)
    cslg = full(b"cslg", 0, 0, struct.pack(">iiiii", 1024, -1024, 2048, 0, 5120))
    aperture = lambda kind, w: full(kind, 0, 0, u32(w << 16) + u32(48 << 16))
    tapt = box(b"tapt", aperture(b"clef", 64) + aperture(b"prof", 64) + aperture(b"enof", 60))
    traks = (trak(1, b"text", nmhd, wvtt)
             + trak(2, b"soun", smhd, iamf)
             + trak(3, b"meta", nmhd, mebx)
             + trak(4, b"meta", nmhd, mett)
             + trak(5, b"soun", smhd, ipcm)
             + trak(6, b"vide", vmhd, avc1, 64, 48, extra_stbl=cslg, extra_trak=tapt))
    moov = box(b"moov", mvhd + iods + traks + box(b"udta", meta))
    return ftyp + moov + box(b"mdat")


def uncompressed_heic():
    ftyp = box(b"ftyp", b"mif1" + u32(0) + b"mif1heic")
    hdlr = full(b"hdlr", 0, 0, u32(0) + b"pict" + b"\0" * 12 + b"\0")
    pitm = full(b"pitm", 0, 0, u16(1))
    iinf = full(b"iinf", 0, 0, u16(1) + full(b"infe", 2, 0, u16(1) + u16(0) + b"unci" + b"Image\0"))
    ispe = full(b"ispe", 0, 0, u32(2) + u32(2))
    # Red, green and blue of 8 bits each, interleaved by pixel.
    cmpd = box(b"cmpd", u32(3) + u16(4) + u16(5) + u16(6))
    uncc = full(b"uncC", 0, 0, b"\0\0\0\0" + u32(3) + b"".join(u16(i) + bytes([7, 0, 0]) for i in range(3))
                + bytes([0, 1, 0, 0]) + u32(0) * 3 + u32(0) + u32(0))
    cmpc = full(b"cmpC", 0, 0, b"defl" + bytes([1]))
    icef = full(b"icef", 0, 0, bytes([0b01100100]) + u32(1) + u32(0) + u16(12))
    ipco = box(b"ipco", ispe + cmpd + uncc + cmpc + icef)
    ipma = full(b"ipma", 0, 0, u32(1) + u16(1) + bytes([5, 0x81, 0x82, 0x83, 0x84, 0x85]))
    data = bytes(range(12))
    head = ftyp
    def meta_with(offset):
        iloc = full(b"iloc", 0, 0, bytes([0x44, 0x00]) + u16(1) + u16(1) + u16(0) + u16(1) + u32(offset) + u32(len(data)))
        return full(b"meta", 0, 0, hdlr + pitm + iloc + iinf + box(b"iprp", ipco + ipma))
    meta = meta_with(0)
    offset = len(head) + len(meta) + 8
    return head + meta_with(offset) + box(b"mdat", data)


def main():
    out = sys.argv[1]
    with open(os.path.join(out, "entries.mp4"), "wb") as f:
        f.write(entries_mp4())
    with open(os.path.join(out, "uncompressed.heic"), "wb") as f:
        f.write(uncompressed_heic())


if __name__ == "__main__":
    main()
