"""Picture quality of the shrink filters beside libvips and ImageMagick, each
picture shrunk to 640 wide; driven by bench/quality.

Pictures: a 4000 x 3000 zone plate and 4000 x 3000 stripes of a 7-pixel period
(made by filter_quality, saved as JPEGs at quality 98), and the photographs the
bench's 12-megapixel set is made from, as their package ships them. Our filters
run through the batch's own resize and sharpen steps (line by line from the
decoder, full size or from the reduced decode of --fast); the peers run as users
call them. Results are
compared as PPM files, never re-encoded. The measures are described at the top
of bench/filter_quality.cpp.

--crop FILE.png writes a crop of the zone plate through the box average,
lanczos3 and vipsthumbnail side by side, magnified twice, for the README.
"""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402  (the bench corpus)

WIDTH = 640
SOURCE = (4000, 3000)
PERIOD = 7
# The crop for the README: right of and above the centre, where the pattern
# passes the result's limit along both axes.
CROP = "200x150+320+90"


def sh(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def figures(text):
    return {k: float(v) for k, v in (line.split()[:2] for line in text.splitlines()) if k != "band"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--crop", help="write the zone plate crop as this PNG")
    args = parser.parse_args()
    tool = os.path.join(args.build, "filter_quality")
    work = os.path.join(args.work, "quality")
    os.makedirs(work, exist_ok=True)

    compare.make_corpus(args.work)
    nature = os.path.join(args.work, "debs", "x", "usr", "share", "backgrounds", "mate", "nature")
    photos = [os.path.join(nature, name + ".jpg") for name in compare.PHOTOS]
    zone = os.path.join(work, "zone.jpg")
    stripes = os.path.join(work, "stripes.jpg")
    if not os.path.exists(zone):
        sh(tool, "zone", str(SOURCE[0]), str(SOURCE[1]), zone)
    if not os.path.exists(stripes):
        sh(tool, "stripes", str(SOURCE[0]), str(SOURCE[1]), str(PERIOD), stripes)

    def ours(kind, *options):
        return lambda src, out: sh(tool, "shrink", kind, *options, src, str(WIDTH), out)

    tools = [
        ("quorvia box (the default)", ours("box")),
        ("quorvia box --fast", ours("box", "--fast")),
        ("quorvia lanczos3", ours("lanczos3")),
        ("quorvia lanczos3 --fast", ours("lanczos3", "--fast")),
        ("quorvia lanczos3 --sharpen", ours("lanczos3", "--sharpen")),
        ("quorvia lanczos3 --fast --sharpen", ours("lanczos3", "--fast", "--sharpen")),
        ("libvips vipsthumbnail", lambda src, out: sh("vipsthumbnail", src, "-s", "%dx" % WIDTH, "-o", out)),
        ("ImageMagick convert -resize", lambda src, out: sh(compare.CONVERT, src, "-resize", "%dx" % WIDTH, out)),
    ]
    rows = []
    outputs = {}
    for k, (name, run) in enumerate(tools):
        out = lambda what: os.path.join(work, "%d-%s.ppm" % (k, what))  # noqa: E731
        run(zone, out("zone"))
        run(stripes, out("stripes"))
        z = figures(sh(tool, "measure-zone", str(SOURCE[0]), str(SOURCE[1]), out("zone")))
        s = figures(sh(tool, "measure-stripes", str(SOURCE[0]), str(PERIOD), out("stripes")))
        gradients = []
        for photo in photos:
            run(photo, out("photo"))
            gradients.append(figures(sh(tool, "measure-gradient", out("photo")))["gradient"])
        outputs[name] = out("zone")
        rows.append((name, z["alias"], z["contrast"], s["residue"], sum(gradients) / len(gradients)))

    by = {r[0]: r for r in rows}
    vips, magick = by["libvips vipsthumbnail"], by["ImageMagick convert -resize"]
    print("Shrunk to %d wide: zone plate and stripes %d x %d (period %d), and %d photographs (%s)."
          % (WIDTH, SOURCE[0], SOURCE[1], PERIOD, len(photos), ", ".join(compare.PHOTOS)))
    print()
    print("| filter | alias RMS | low-frequency contrast | stripes residue | mean gradient | gradient × vipsthumbnail |")
    print("|---|---:|---:|---:|---:|---:|")
    for name, alias, contrast, residue, gradient in rows:
        print("| %s | %.2f | %.3f | %.2f | %.3f | %.3f |" % (name, alias, contrast, residue, gradient, gradient / vips[4]))
    print()
    for name in ("quorvia lanczos3", "quorvia lanczos3 --fast"):
        r = by[name]
        print("%s: alias %.2f against vipsthumbnail's %.2f (%s); contrast %.1f %% of its (%s); "
              "gradient %.2f %% of its (%s)"
              % (name, r[1], vips[1], "met" if r[1] <= vips[1] else "NOT met", 100 * r[2] / vips[2],
                 "met" if r[2] >= 0.95 * vips[2] else "NOT met", 100 * r[4] / vips[4],
                 "met" if r[4] >= vips[4] else "NOT met"))
    for name in ("quorvia lanczos3 --sharpen", "quorvia lanczos3 --fast --sharpen"):
        r = by[name]
        print("%s: gradient %.2f %% of ImageMagick's (%s)"
              % (name, 100 * r[4] / magick[4], "met" if r[4] >= magick[4] else "NOT met"))

    if args.crop:
        names = ["quorvia box (the default)", "quorvia lanczos3", "libvips vipsthumbnail"]
        sh(compare.CONVERT, *[outputs[n] for n in names], "-crop", CROP, "+repage", "-filter", "point",
           "-resize", "200%", "-bordercolor", "white", "-border", "3", "+append", args.crop)
        print()
        print("Wrote %s: the zone plate through %s, left to right." % (args.crop, ", ".join(names)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
