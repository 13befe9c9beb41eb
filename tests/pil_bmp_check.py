#!/usr/bin/env python3
"""Decodes bitmap files with Pillow, the reference the BMP reader's tests compare
against. For every FILE.bmp given, writes FILE.bmp.rgb: width and height as 32-bit
little-endian numbers, then the picture as RGB bytes, rows from the top.
Exits with 3 when Pillow is missing, 1 when Pillow cannot read a file."""
import struct
import sys

try:
    from PIL import Image
except ImportError:
    sys.exit(3)


def main(paths):
    for path in paths:
        try:
            with Image.open(path) as image:
                rgb = image.convert("RGB")
        except Exception as error:  # Pillow raises several kinds for bad files
            print(f"{path}: {error}", file=sys.stderr)
            return 1
        with open(path + ".rgb", "wb") as out:
            out.write(struct.pack("<II", rgb.width, rgb.height))
            out.write(rgb.tobytes())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
