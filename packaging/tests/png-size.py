"""png-size.py FILE WIDTH HEIGHT: exits 0 when FILE is a PNG picture of that width and height."""
import struct
import sys

path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
try:
    with open(path, "rb") as f:
        head = f.read(24)
except OSError as e:
    sys.exit(f"{path}: {e.strerror}")
# The signature, then the IHDR chunk's length and type, then its width and height.
if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
    sys.exit(f"{path} is not a PNG picture")
w, h = struct.unpack(">II", head[16:24])
if (w, h) != (width, height):
    sys.exit(f"{path} is {w} x {h}, not {width} x {height}")
