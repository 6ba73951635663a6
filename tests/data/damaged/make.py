#!/usr/bin/env python3
"""Makes damaged copies of the real files in tests/data/real, the way files
get damaged: cut short at several boundaries (inside moov, udta, an item,
mdat), a size patched large at each depth, a 64-bit size of 2^48-1, an item
size of 0x7FFFFFFF. The outputs are committed; rerunning gives the same bytes.

    tests/data/damaged/make.py [output folder]     (default: this folder)

make.sh beside it adds a recording killed before its moov, written by
ffmpeg. After remaking them, rewrite the --all listing of each from inside
this folder (`boxwalk --all F > F.all.golden`), read them, and check that
tests/damaged_test.cpp's table names every file.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REAL = os.path.join(HERE, "..", "real")
CONTAINERS = {b"moov", b"udta", b"meta", b"ilst", b"trak", b"mdia", b"minf", b"stbl"}


def boxes(data, start, end):
    """(offset, size, header length, type) of each box in data[start:end]."""
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        header = 8
        if size == 1:
            size, header = struct.unpack(">Q", data[pos + 8:pos + 16])[0], 16
        elif size == 0:
            size = end - pos
        yield pos, size, header, kind
        pos += size


def find(data, path):
    """The (offset, size, header length) of the first box along `path`, types as bytes;
    an ilst item is named by its position, as an int."""
    start, end, found = 0, len(data), None
    for step in path:
        children = list(boxes(data, start, end))
        if isinstance(step, int):
            found = children[step][:3]
        else:
            found = next(c[:3] for c in children if c[3] == step)
        pos, size, header = found
        start, end = pos + header, pos + size
        if step == b"meta" and data[start + 4:start + 8] != b"hdlr":
            start += 4  # version and flags
    return found


def real(name):
    with open(os.path.join(REAL, name), "rb") as f:
        return f.read()


def cut_inside(data, path, into):
    """The file up to `into` bytes into the payload of the box at `path`."""
    pos, _, header = find(data, path)
    return data[:pos + header + into]


def with_size(data, path, size):
    pos = find(data, path)[0]
    return data[:pos] + struct.pack(">I", size) + data[pos + 4:]


def grown_by(data, path, extra):
    return with_size(data, path, find(data, path)[1] + extra)


def wide(data, path, size):
    """The box at `path` with a 64-bit size field of `size` (8 bytes longer header)."""
    pos = find(data, path)[0]
    return data[:pos] + struct.pack(">I4sQ", 1, data[pos + 4:pos + 8], size) + data[pos + 8:]


def main(argv):
    out = argv[1] if len(argv) > 1 else HERE
    os.makedirs(out, exist_ok=True)
    ap = real("atomicparsley.m4a")  # moov first, an ilst of ordinary, artwork and free-form items
    ff = real("ffmpeg_moov_last.mp4")  # moov last, items named by keys
    moov, udta, meta, ilst = [b"moov"], [b"moov", b"udta"], [b"moov", b"udta", b"meta"], \
        [b"moov", b"udta", b"meta", b"ilst"]
    made = {
        # Cut short.
        "ap_cut_in_mdat.m4a": cut_inside(ap, [b"mdat"], 100),
        "ap_cut_in_trak.m4a": cut_inside(ap, moov + [b"trak"], 300),
        "ap_cut_in_udta.m4a": cut_inside(ap, udta, 30),
        "ap_cut_in_item.m4a": cut_inside(ap, ilst + [7], 50),  # inside covr's data
        "ap_cut_in_freeform.m4a": cut_inside(ap, ilst + [8], 30),  # inside ----'s name
        "ff_cut_in_mdat.mp4": cut_inside(ff, [b"mdat"], 500),
        "ff_cut_in_keys.mp4": cut_inside(ff, udta + [b"meta", b"keys"], 30),
        "ff_cut_in_item.mp4": ff[:-20],
        "ff_cut_last_byte.mp4": ff[:-1],
        # A size patched large, at each depth.
        "ap_moov_large.m4a": grown_by(ap, moov, 1000),
        "ap_udta_large.m4a": grown_by(ap, udta, 100),
        "ap_meta_large.m4a": grown_by(ap, meta, 100),
        "ap_ilst_large.m4a": grown_by(ap, ilst, 100),
        "ap_item_large.m4a": grown_by(ap, ilst + [1], 100),
        "ap_data_large.m4a": grown_by(ap, ilst + [0, 0], 100),
        "ap_freeform_child_large.m4a": grown_by(ap, ilst + [8, 1], 100),
        "ap_item_7fffffff.m4a": with_size(ap, ilst + [1], 0x7FFFFFFF),
        "ap_moov_wide_2e48.m4a": wide(ap, moov, 2**48 - 1),
        "ff_moov_wide_2e48.mp4": wide(ff, moov, 2**48 - 1),
    }
    # A keys entry whose size runs past its box: the second entry's size field.
    keys_pos, _, keys_header = find(ff, udta + [b"meta", b"keys"])
    first_entry = keys_pos + keys_header + 8
    second_entry = first_entry + struct.unpack(">I", ff[first_entry:first_entry + 4])[0]
    made["ff_key_entry_large.mp4"] = ff[:second_entry] + struct.pack(">I", 200) + ff[second_entry + 4:]
    for name, data in sorted(made.items()):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv)
