"""What the photo options cost in a whole run of quorvia-batch, side by side
with the plain run: the 12-megapixel photographs of bench/run (4000 x 3000,
shrunk to 640 wide, quality 85, no logo, --jobs 1), and made from them by
jpegtran (lossless) and exiftool:

- portrait: each photo turned to a portrait (2992 x 4000; -trim drops the
  partial block column) and stored upright, orientation 1;
- turned: the same portrait stored on its side as a camera stores it (4000 x
  2992) with orientation 6, so that --auto-orient gives the same picture at the
  same size as the portrait: the cost of the turn alone;
- adobe: the photos tagged with colord's Adobe RGB profile.

Driven by bench/photo-options. The commands take turns within each run, so that
a change of load hits them alike. The figures are per picture, the median of
the runs: the processor time (user + system) of the process, which a shared
machine's load disturbs far less than the wall time, and the wall time beside
it; each option's cost is the median of its per-run ratios of processor time to
the plain run of that same run.
"""
import argparse
import glob
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402  (the corpus of bench/run)

ADOBE = "/usr/share/color/icc/colord/AdobeRGB1998.icc"


def tagged_sets(corpus, work):
    """The photo12 set as portraits stored upright and on their side, and tagged Adobe RGB."""
    root = os.path.join(work, "photo-options-2")
    sets = {name: os.path.join(root, name) for name in ("portrait", "turned", "adobe")}
    if os.path.isdir(root):
        return sets
    for folder in sets.values():
        os.makedirs(folder)
    for path in sorted(glob.glob(os.path.join(corpus, "photo12", "*.jpg"))):
        name = os.path.basename(path)
        portrait = os.path.join(sets["portrait"], name)
        compare.sh("jpegtran", "-rotate", "90", "-trim", "-outfile", portrait, path)
        compare.sh("jpegtran", "-rotate", "270", "-perfect", "-outfile",
                   os.path.join(sets["turned"], name), portrait)
        shutil.copy(path, sets["adobe"])
    for name, args in (("portrait", ["-Orientation=1", "-n"]),
                       ("turned", ["-Orientation=6", "-n"]),
                       ("adobe", ["-icc_profile<=" + ADOBE])):
        compare.sh("exiftool", "-q", "-q", "-overwrite_original", *args, sets[name])
    return sets


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    sets = tagged_sets(compare.make_corpus(args.work), args.work)
    settings = os.path.join(args.work, "empty-settings.ini")
    open(settings, "w").close()
    batch = os.path.join(args.build, "quorvia-batch")
    pictures = len(glob.glob(os.path.join(sets["portrait"], "*.jpg")))

    runs = [
        ("plain run, portrait stored upright (orientation 1)", "portrait", []),
        ("--auto-orient, the same", "portrait", ["--auto-orient"]),
        ("--auto-orient, the portrait stored on its side (orientation 6)", "turned",
         ["--auto-orient"]),
        ("--auto-orient --metadata all --strip-gps, orientation 6", "turned",
         ["--auto-orient", "--metadata", "all", "--strip-gps"]),
        ("plain run, tagged Adobe RGB", "adobe", []),
        ("--to-srgb, the same", "adobe", ["--to-srgb"]),
    ]
    times = [[] for _ in runs]
    walls = [[] for _ in runs]
    for r in range(args.runs + 1):
        for k, (_, folder, extra) in enumerate(runs):
            out = os.path.join(args.work, "out", "photo-options", "%02d" % k)
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            cmd = [batch, "--settings", settings, "--source", sets[folder], "--dest", out,
                   "--logo", "", "--width", "640", "--aspect", "width", "--quality", "85",
                   "--jobs", "1", "--quiet", *extra]
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
            wall = (time.perf_counter() - start) * 1000 / pictures
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu = (after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
            if r > 0:  # the first run warms the caches and is not counted
                times[k].append(cpu * 1000 / pictures)
                walls[k].append(wall)
        print("  pass %d of %d done" % (r + 1, args.runs + 1), file=sys.stderr)

    print("Machine: %s. Load average %.2f; median of %d runs, %d pictures.\n"
          % (compare.machine(), os.getloadavg()[0], args.runs, pictures))
    print("| run | processor ms per picture | wall ms per picture | × the plain run |")
    print("|---|---:|---:|---:|")
    for k, (name, folder, _) in enumerate(runs):
        plain = 4 if folder == "adobe" else 0
        ratio = statistics.median(a / b for a, b in zip(times[k], times[plain]))
        print("| %s | %.1f | %.1f | %.3f |" % (name, statistics.median(times[k]),
                                             statistics.median(walls[k]), ratio))


if __name__ == "__main__":
    main()
