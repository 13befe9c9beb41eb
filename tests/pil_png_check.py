#!/usr/bin/env python3
"""Decodes PNG files with Pillow, the reference the PNG reader's tests compare
against. For every FILE given, writes FILE.rgba: width, height and the sample depth
Pillow kept (8 or 16) as 32-bit little-endian numbers, then red, green, blue and
alpha of every pixel as 16-bit little-endian numbers, rows from the top. Pillow keeps
16 bits only for 16-bit grey; other 16-bit pictures come as their high bytes.
Exits with 3 when Pillow is missing, 1 when Pillow cannot read a file."""
import struct
import sys

try:
    from PIL import Image
except ImportError:
    sys.exit(3)


def samples(image):
    if image.mode in ("I", "I;16", "I;16B", "I;16L"):
        key = image.info.get("transparency")
        values = list(image.getdata())
        out = []
        for v in values:
            out += [v, v, v, 0 if v == key else 65535]
        return 16, out
    rgba = image.convert("RGBA")
    return 8, list(rgba.tobytes())


def main(paths):
    for path in paths:
        try:
            with Image.open(path) as image:
                image.load()
                bits, values = samples(image)
                size = image.size
        except Exception as error:  # Pillow raises several kinds for bad files
            print(f"{path}: {error}", file=sys.stderr)
            return 1
        with open(path + ".rgba", "wb") as out:
            out.write(struct.pack("<III", size[0], size[1], bits))
            out.write(struct.pack(f"<{len(values)}H", *values))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
