#!/usr/bin/env python3
# Writes a small ICC v2 display profile to standard output: a description
# ("boxwalk test sRGB-ish") and a white point, for the image fixtures of make.sh.
import struct, sys

desc_text = b"boxwalk test sRGB-ish\x00"
desc = b"desc" + b"\0"*4 + struct.pack(">I", len(desc_text)) + desc_text + b"\0"*4 + b"\0"*4 + b"\0"*3 + b"\0"*67
wtpt = b"XYZ " + b"\0"*4 + struct.pack(">iii", 63190, 65536, 54061)
tags = [(b"desc", desc), (b"wtpt", wtpt)]
table_len = 4 + 12*len(tags)
off = 128 + table_len
body = b""; entries = b""
for sig, data in tags:
    while (off + len(body)) % 4: body += b"\0"
    entries += sig + struct.pack(">II", off + len(body), len(data))
    body += data
while len(body) % 4: body += b"\0"
size = 128 + table_len + len(body)
hdr = struct.pack(">I", size) + b"none" + bytes([2,0x10,0,0]) + b"mntrRGB XYZ " + struct.pack(">6H", 2024,1,2,3,4,5) + b"acsp" + b"\0"*4 + struct.pack(">I",0) + b"\0"*4 + b"\0"*4 + b"\0"*8 + struct.pack(">I",0) + struct.pack(">iii",63190,65536,54061) + b"\0"*4 + b"\0"*16 + b"\0"*28
assert len(hdr)==128, len(hdr)
sys.stdout.buffer.write(hdr + struct.pack(">I", len(tags)) + entries + body)
