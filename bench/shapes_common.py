"""What the hostile-shape files and the benchmark inputs share: a box's bytes, a file
with holes, and the command that writes one shape at one size
(bench/shapes_*.py SHAPE N_BYTES PATH)."""
import struct
import sys


def box(kind: bytes, payload: bytes = b"") -> bytes:
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def write_sparse(path, parts: list):
    """Writes byte strings in order; an int stands for that many unwritten bytes."""
    with open(path, "wb") as out:
        for part in parts:
            if isinstance(part, int):
                out.seek(part, 1)
            else:
                out.write(part)
        out.truncate()  # a file that ends in a hole still gets its full length


def write_shape(argv: list, shapes: dict, usage: str) -> int:
    """Writes shape argv[1] at about argv[2] bytes to argv[3]; 2 on a usage error."""
    if len(argv) != 4 or argv[1] not in shapes:
        sys.stderr.write(usage)
        sys.stderr.write("\nshapes: " + " ".join(shapes) + "\n")
        return 2
    with open(argv[3], "wb") as out:
        out.write(shapes[argv[1]](int(argv[2])))
    return 0
