"""Side-by-side timing of one batch job (shrink to 640 wide or enlarge to twice
the size, logo bottom-right at 50 % with the colour key, quality 85) by
quorvia-batch, libjpeg-turbo's limit and the usual tools. Driven by bench/run.

Every figure is wall time per picture: the whole folder is done once per run, the
tools taking turns within a run so that a change of load hits them alike, and the
median of the runs is shown. Peak memory is the largest resident set of any one
process of the tool, from /usr/bin/time in a pass of its own. Peers run
single-threaded, like quorvia-batch --jobs 1.
"""
import argparse
import glob
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import time

LOGO_KEY = "206,231,255"
QUALITY = 85
SINGLE = dict(os.environ, OMP_NUM_THREADS="1", MAGICK_THREAD_LIMIT="1", VIPS_CONCURRENCY="1")
# ImageMagick by its own name: "convert" may be something else on the PATH.
CONVERT = shutil.which("convert-im6.q16") or "/usr/bin/convert"
IDENTIFY = shutil.which("identify-im6.q16") or "/usr/bin/identify"
PACKAGES = ["mate-backgrounds", "plasma-workspace-wallpapers", "lomiri-wallpapers"]
# Photographs (not renderings) among the packages' pictures, made into the
# 12-megapixel and 1.6-megapixel sets.
PHOTOS = ["Aqua", "Garden", "YellowFlower", "LadyBird", "TwoWings", "Wood"]


def sh(*cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def frame_header(path):
    """The frame header's marker, width and height."""
    with open(path, "rb") as f:
        data = f.read()
    i = 2
    while i + 9 < len(data):
        if data[i] != 0xFF:
            i += 1
            continue
        marker = data[i + 1]
        if marker in (0xD8, 0x01, 0xFF) or 0xD0 <= marker <= 0xD7:
            i += 1 if marker == 0xFF else 2
            continue
        length = int.from_bytes(data[i + 2:i + 4], "big")
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return (marker, int.from_bytes(data[i + 7:i + 9], "big"),
                    int.from_bytes(data[i + 5:i + 7], "big"))
        i += 2 + length
    raise ValueError("no frame header in " + path)


def jpeg_size(path):
    return frame_header(path)[1:]


def is_progressive(path):
    return frame_header(path)[0] in (0xC2, 0xC6, 0xCA, 0xCE)


def make_corpus(work):
    """The three sets, made once from the packages and kept under work/corpus."""
    corpus = os.path.join(work, "corpus")
    debs = os.path.join(work, "debs")
    tree = os.path.join(debs, "x")
    if not os.path.isdir(tree):
        os.makedirs(debs, exist_ok=True)
        sh("apt-get", "download", *PACKAGES, cwd=debs, stdout=subprocess.DEVNULL)
        for deb in glob.glob(os.path.join(debs, "*.deb")):
            sh("dpkg", "-x", deb, tree)
    licences = os.path.join(corpus, "licences")
    os.makedirs(licences, exist_ok=True)
    for pkg in PACKAGES:
        src = os.path.join(tree, "usr/share/doc", pkg, "copyright")
        if os.path.exists(src):
            shutil.copy(src, os.path.join(licences, pkg + ".copyright"))

    found = []
    for path in sorted(glob.glob(os.path.join(tree, "usr/share/**/*.jp*g"), recursive=True)):
        if os.path.islink(path) or os.path.getsize(path) < 100000:
            continue
        try:
            w, h = jpeg_size(path)
        except ValueError:
            continue
        found.append((path, w, h))

    mixed = os.path.join(corpus, "mixed")
    if not os.path.isdir(mixed):
        os.makedirs(mixed)
        seen = set()
        for path, w, h in found:
            digest = hashlib.sha1(open(path, "rb").read()).hexdigest()
            if w * h < 2000000 or digest in seen:
                continue
            seen.add(digest)
            rel = os.path.relpath(path, tree).replace("usr/share/", "").replace("/contents/images", "")
            shutil.copy(path, os.path.join(mixed, rel.replace("/", "_").lower()))

    photos = [p for p, w, h in found
              if "backgrounds/mate/nature" in p and os.path.splitext(os.path.basename(p))[0] in PHOTOS]
    for name, geometry, quality in (("photo12", "4000x3000!", "92"), ("enlarge", "1460x1095!", "90")):
        folder = os.path.join(corpus, name)
        if os.path.isdir(folder):
            continue
        os.makedirs(folder)
        for path in photos:
            out = os.path.join(folder, os.path.basename(path).lower())
            # A little grain, as a camera's sensor gives, so the enlarged
            # photograph codes like a 12-megapixel one.
            noise = ["-attenuate", "0.4", "+noise", "Gaussian"] if name == "photo12" else []
            sh(CONVERT, path, "-resize", geometry, *noise, "-sampling-factor", "2x2",
               "-interlace", "none", "-quality", quality, out)
    # The 12-megapixel set four times over (hard links): long enough that the
    # start of each worker weighs little in the --jobs comparison.
    repeated = os.path.join(corpus, "photo12x4")
    if not os.path.isdir(repeated):
        os.makedirs(repeated)
        for k in range(4):
            for path in sorted(glob.glob(os.path.join(corpus, "photo12", "*.jpg"))):
                os.link(path, os.path.join(repeated, "%d-%s" % (k, os.path.basename(path))))
    return corpus


# Peak memory is measured in a pass of its own, each process under
# /usr/bin/time: a process started straight from Python would count Python's
# own resident set, which the child has until it executes the tool.
MEASURE_MEMORY = False


def run_process(cmd, env=None):
    """Runs one process; in the memory pass, gives its peak resident set in kB."""
    if MEASURE_MEMORY:
        out = subprocess.run(["/usr/bin/time", "-f", "%M", "--"] + cmd, env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
        status, peak = out.returncode, int(out.stderr.strip().splitlines()[-1])
    else:
        status, peak = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode, 0
    if status not in (0, 1):
        raise RuntimeError("failed (%d): %s" % (status, " ".join(cmd)))
    return peak


class Tool:
    def __init__(self, name, run):
        self.name = name
        self.run = run  # (pictures, out folder) -> (ms or None, peak kB)
        self.times = []
        self.peak = 0


def tools_for(args, job_width, logo_bmp, logo_png, logo_size, scratch, peers):
    soft_png = os.path.join(args.work, "example", "logo.png")
    batch = os.path.join(args.build, "quorvia-batch")
    floor = os.path.join(args.build, "jpeg_floor")
    # Every value comes from the options; an empty settings file gives the rest
    # their defaults (a --settings file that is missing is refused).
    settings = os.path.join(args.work, "empty-settings.ini")
    open(settings, "w").close()
    lw, lh = logo_size

    def out_size(w, h):
        return job_width, (h * job_width + w // 2) // w

    def ours(*extra):
        def run(pictures, out):
            folder = os.path.dirname(pictures[0][0])
            return None, run_process([batch, "--settings", settings, "--source", folder,
                                      "--dest", out, "--logo", logo_bmp, "--key", LOGO_KEY, "--width",
                                      str(job_width), "--aspect", "width", "--corner", "bottom-right",
                                      "--alpha", "50", "--quality", str(QUALITY), *extra])
        return run

    def limit(pictures, out):
        peak = 0
        for path, w, h in pictures:
            peak = max(peak, run_process(["djpeg", "-dct", "int", "-outfile", "/dev/null", path]))
            ppm = os.path.join(scratch, "out-%d-%s.ppm" % (job_width, os.path.basename(path)))
            peak = max(peak, run_process(["cjpeg", "-quality", str(QUALITY), "-outfile",
                                          os.path.join(out, os.path.basename(path)), ppm]))
        return None, peak

    def in_process(which):
        def run(pictures, out):
            cmd = [floor, str(job_width), str(QUALITY), out] + [p for p, _, _ in pictures]
            text = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
            figures = dict(line.split() for line in text.splitlines())
            return float(figures[which]), 0
        return run

    def in_process_twice(pictures, out):
        # Two floor processes side by side, each on the whole folder: how far two
        # independent jobs scale on this machine. Figure: each process's own
        # floor time per picture, halved, as two pictures are done at a time.
        cmd = [floor, str(job_width), str(QUALITY), out] + [p for p, _, _ in pictures]
        both = [subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True) for _ in range(2)]
        total = 0.0
        for p in both:
            figures = dict(line.split() for line in p.communicate()[0].splitlines())
            total += float(figures["floor"])
        return total / 2 / 2, 0

    def imagemagick(pictures, out):
        peak = 0
        for path, w, h in pictures:
            peak = max(peak, run_process([CONVERT, path, "-resize", "%dx" % job_width, logo_png,
                                          "-gravity", "southeast", "-composite", "-quality", str(QUALITY),
                                          os.path.join(out, os.path.basename(path))], SINGLE))
        return None, peak

    def graphicsmagick(pictures, out):
        peak = 0
        for path, w, h in pictures:
            ow, oh = out_size(w, h)
            draw = "image Over %d,%d %d,%d '%s'" % (ow - lw, oh - lh, lw, lh, logo_png)
            peak = max(peak, run_process(["gm", "convert", path, "-resize", "%dx" % job_width, "-draw", draw,
                                          "-quality", str(QUALITY),
                                          os.path.join(out, os.path.basename(path))], SINGLE))
        return None, peak

    def vips(shrink_on_load):
        def run(pictures, out):
            peak = 0
            tmp = os.path.join(scratch, "vips.v")
            for path, w, h in pictures:
                if shrink_on_load:
                    first = ["vipsthumbnail", path, "--size", "%dx" % job_width, "-o", tmp]
                else:
                    first = ["vips", "resize", path, tmp, repr(job_width / w)]
                peak = max(peak, run_process(first, SINGLE))
                ow, oh = out_size(w, h)
                peak = max(peak, run_process(["vips", "composite2", tmp, logo_png,
                                              os.path.join(out, os.path.basename(path)) + "[Q=%d]" % QUALITY,
                                              "over", "--x", str(ow - lw), "--y", str(oh - lh)], SINGLE))
            return None, peak
        return run

    tools = [
        Tool("djpeg + cjpeg (the limit)", limit),
        Tool("libjpeg-turbo decode alone, in process", in_process("decode")),
        Tool("libjpeg-turbo decode + encode, in process (floor)", in_process("floor")),
        Tool("the floor, two processes side by side", in_process_twice),
        Tool("quorvia-batch --jobs 1", ours("--jobs", "1")),
        Tool("quorvia-batch --jobs 2", ours("--jobs", "2")),
    ]
    if not peers:
        return tools
    # The example's soft PNG logo (360 x 144, anti-aliased edges and a soft shadow),
    # no key, scaled to a fifth of the output width: the alpha stamp beside the
    # bitmap logo's line stamp.
    tools.append(Tool("quorvia-batch --jobs 1, PNG logo at 20 % of the width",
                      ours("--jobs", "1", "--logo", soft_png, "--key", "", "--logo-size", "20",
                           "--logo-margin", "10")))
    shrink = job_width * 2 < 4000
    if shrink:
        tools.append(Tool("quorvia-batch --jobs 1 --fast", ours("--jobs", "1", "--fast")))
    # The Lanczos filter beside the default box average (bilinear when enlarging).
    tools.append(Tool("quorvia-batch --jobs 1 --filter lanczos3", ours("--jobs", "1", "--filter", "lanczos3")))
    if shrink:
        tools += [
            Tool("quorvia-batch --jobs 1 --filter lanczos3 --fast",
                 ours("--jobs", "1", "--filter", "lanczos3", "--fast")),
            Tool("quorvia-batch --jobs 1 --filter lanczos3 --sharpen",
                 ours("--jobs", "1", "--filter", "lanczos3", "--sharpen")),
        ]
    tools += [
        Tool("ImageMagick convert", imagemagick),
        Tool("GraphicsMagick gm convert", graphicsmagick),
        Tool("libvips resize + composite2", vips(False)),
    ]
    if job_width * 2 < 4000:
        tools.append(Tool("libvips vipsthumbnail + composite2", vips(True)))
    return tools


def bench_set(args, corpus, name, job_width, logo_bmp, logo_png, logo_size, peers):
    folder = os.path.join(corpus, name)
    pictures = [(p, *jpeg_size(p)) for p in sorted(glob.glob(os.path.join(folder, "*.jpg")))]
    scratch = os.path.join(args.work, "scratch")
    os.makedirs(scratch, exist_ok=True)
    # cjpeg's input: the output-size picture, made outside the timing.
    for path, w, h in pictures:
        ppm = os.path.join(scratch, "out-%d-%s.ppm" % (job_width, os.path.basename(path)))
        if not os.path.exists(ppm):
            sh(CONVERT, path, "-resize", "%dx" % job_width, ppm)
    global MEASURE_MEMORY
    tools = tools_for(args, job_width, logo_bmp, logo_png, logo_size, scratch, peers)
    for r in range(args.runs + 1):
        # The last pass measures memory and is not timed.
        MEASURE_MEMORY = r == args.runs
        for tool in tools:
            out = os.path.join(args.work, "out", name, "%02d" % tools.index(tool))
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            start = time.perf_counter()
            ms, peak = tool.run(pictures, out)
            wall = (time.perf_counter() - start) * 1000
            if MEASURE_MEMORY:
                tool.peak = peak
            else:
                tool.times.append((ms if ms is not None else wall) / len(pictures))
        print("  %s: pass %d of %d done" % (name, r + 1, args.runs + 1), file=sys.stderr)
    MEASURE_MEMORY = False
    pixels = [w * h for _, w, h in pictures]
    return pictures, pixels, tools


def machine():
    model = "unknown processor"
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            model = line.split(":", 1)[1].strip()
            break
    mem = int(open("/proc/meminfo").readline().split()[1]) // (1024 * 1024)
    version = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "libjpeg62-turbo"],
                             capture_output=True, text=True).stdout
    return "%s, %d cores, %d GiB, libjpeg-turbo %s" % (model, os.cpu_count(), mem, version)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sets", default="photo12,photo12x4,mixed,enlarge")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    corpus = make_corpus(args.work)

    example = os.path.join(args.work, "example")
    if not os.path.exists(os.path.join(example, "logo.png")):
        sh(os.path.join(args.build, "quorvia-make-example"), example, stdout=subprocess.DEVNULL)
    logo_bmp = os.path.join(example, "logo.bmp")
    logo_png = os.path.join(args.work, "logo.png")
    r, g, b = LOGO_KEY.split(",")
    sh(CONVERT, logo_bmp, "-transparent", "rgb(%s,%s,%s)" % (r, g, b), "-channel", "A", "-evaluate",
       "multiply", "0.5", "+channel", logo_png)
    logo_size = tuple(int(v) for v in subprocess.run([IDENTIFY, "-format", "%w %h", logo_png],
                                                     check=True, capture_output=True, text=True).stdout.split())

    load_before = os.getloadavg()[0]
    jobs = {"photo12": ("12-megapixel photographs to 640 wide", 640),
            "photo12x4": ("the same 12-megapixel photographs four times over, for --jobs alone", 640),
            "mixed": ("the packages' pictures as shipped (2 to 18 MP, progressive ones among them) to 640 wide", 640),
            "enlarge": ("1.6-megapixel photographs enlarged to 2920 wide (twice the size)", 2920)}
    results = []
    for name in args.sets.split(","):
        title, width = jobs[name]
        before = os.getloadavg()[0]
        outcome = bench_set(args, corpus, name, width, logo_bmp, logo_png, logo_size, name != "photo12x4")
        results.append((name, title, before, os.getloadavg()[0]) + outcome)
    load_after = os.getloadavg()[0]

    print("Machine: %s. Load average %.2f at the start, %.2f at the end; median of %d runs.\n"
          % (machine(), load_before, load_after, args.runs))
    for name, title, before, after, pictures, pixels, tools in results:
        limit = statistics.median(tools[0].times)
        floor = statistics.median(tools[2].times)
        progressive = sum(is_progressive(p) for p, _, _ in pictures)
        bound = 3.5 * max(pixels) / 1e6 + 20
        print("**%s** (`%s`: %d pictures, %.1f MP on average, %d progressive; memory bound for the largest, "
              "3.5 B/pixel + 20 MB: %.0f MB; load average %.2f before the set, %.2f after)\n"
              % (title, name, len(pictures), statistics.mean(pixels) / 1e6, progressive, bound, before, after))
        print("| tool | ms per picture | × limit | × floor | peak MB |")
        print("|---|---:|---:|---:|---:|")
        for tool in tools:
            ms = statistics.median(tool.times)
            peak = "%.0f" % (tool.peak / 1024) if tool.peak else "–"
            print("| %s | %.1f | %.2f | %.2f | %s |" % (tool.name, ms, ms / limit, ms / floor, peak))
        jobs1 = statistics.median(tools[4].times)
        jobs2 = statistics.median(tools[5].times)
        twice = statistics.median(tools[3].times)
        print("\n--jobs 2 throughput: %.2f × --jobs 1; two floor processes side by side: %.2f × one."
              % (jobs1 / jobs2, floor / twice))
        by = {tool.name: statistics.median(tool.times) for tool in tools}
        lanczos = by.get("quorvia-batch --jobs 1 --filter lanczos3")
        if lanczos:
            print("--filter lanczos3: %.2f × the default (%s)."
                  % (lanczos / jobs1, "bilinear enlarge" if name == "enlarge" else "box shrink"))
        fast = by.get("quorvia-batch --jobs 1 --filter lanczos3 --fast")
        if fast:
            print("--filter lanczos3 --fast: %.2f × djpeg + cjpeg." % (fast / limit))
        print()


if __name__ == "__main__":
    main()
