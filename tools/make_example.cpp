// Makes the bundled example: a handful of photo-like JPEG pictures of mixed sizes
// and kinds in example/source (upper-case ".JPG", ".jpeg", grayscale, progressive,
// and one broken file), a 24-bit logo on the key colour 206,231,255 in
// example/logo.bmp, and a logo with its own soft transparency, as designers hand
// them out, in example/logo.png. Deterministic, so every run gives the same files.
//
// With a second argument it also writes the README's picture of a stamped result:
// the example's harbour.jpg through the run's own steps, as
//   quorvia-batch --width 640 --logo logo.png --logo-size 30 --logo-margin 16
//                 --corner bottom-right --alpha 0 --key '' --quality 85
// saves it.
//
// Usage: quorvia-make-example EXAMPLE_DIR [SAMPLE.jpg]
#include <spng.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "io/FileSystem.h"
#include "pipeline/PictureRun.h"
#include "steps/StepList.h"

namespace {

struct TRgb {
    uint8_t r, g, b;
};

uint8_t Clamp(double v)
{
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// A landscape: sky gradient, a sun, two ranges of hills, grain.
std::vector<TRgb> Landscape(int w, int h, unsigned seed)
{
    std::vector<TRgb> px(size_t(w) * h);
    uint32_t state = seed * 2654435761u + 1;
    auto noise = [&state]() {
        state = state * 1664525u + 1013904223u;
        return int((state >> 24) % 9) - 4;
    };
    const double sunX = w * (0.25 + 0.5 * ((seed * 37) % 100) / 100.0), sunY = h * 0.3;
    const double sunR = std::min(w, h) * 0.08;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double fy = double(y) / h, fx = double(x) / w;
            double r = 90 + 120 * fy, g = 140 + 80 * fy, b = 230 - 40 * fy;
            const double d = std::hypot(x - sunX, y - sunY);
            if (d < sunR) {
                r = 255, g = 240, b = 190;
            } else if (d < sunR * 3) {
                const double k = 1 - (d - sunR) / (sunR * 2);
                r += (255 - r) * k * 0.5, g += (230 - g) * k * 0.4;
            }
            const double hill1 = 0.55 + 0.08 * std::sin(fx * 6.3 + seed) + 0.03 * std::sin(fx * 23);
            const double hill2 =
                0.72 + 0.06 * std::sin(fx * 4.1 + 2 * seed) + 0.02 * std::sin(fx * 41);
            if (fy > hill1) r = 60 + 30 * fx, g = 110 - 20 * fy, b = 70;
            if (fy > hill2) r = 110 + 40 * std::sin(fx * 50), g = 90 + 20 * fy, b = 40;
            const int n = noise();
            px[size_t(y) * w + x] = TRgb{Clamp(r + n), Clamp(g + n), Clamp(b + n)};
        }
    }
    return px;
}

bool WriteJpeg(const std::string& path, const std::vector<TRgb>& px, int w, int h, bool gray,
               bool progressive, int quality)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = gray ? 1 : 3;
    c.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const TRgb p = px[size_t(y) * w + x];
            if (gray)
                row[x] = uint8_t((p.r * 77 + p.g * 150 + p.b * 29) >> 8);
            else
                row[3 * x] = p.r, row[3 * x + 1] = p.g, row[3 * x + 2] = p.b;
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(f) == 0;
}

void Put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    Put16(b, v & 0xFFFF), Put16(b, v >> 16);
}

// A 24-bit bottom-up logo: a rounded badge with a "Q" ring on the key colour.
bool WriteLogo(const std::string& path)
{
    const int w = 120, h = 48;
    const uint32_t rowBytes = (w * 3 + 3) & ~3u;
    std::vector<uint8_t> b;
    b.push_back('B'), b.push_back('M');
    Put32(b, 54 + rowBytes * h), Put32(b, 0), Put32(b, 54);
    Put32(b, 40), Put32(b, w), Put32(b, h), Put16(b, 1), Put16(b, 24), Put32(b, 0);
    Put32(b, rowBytes * h), Put32(b, 2835), Put32(b, 2835), Put32(b, 0), Put32(b, 0);
    for (int row = 0; row < h; ++row) {
        const int y = h - 1 - row;  // bottom-up
        for (int x = 0; x < w; ++x) {
            TRgb p{206, 231, 255};  // the key colour: transparent when stamped
            const double d = std::hypot(x - 24.0, y - 24.0);
            if (d < 20 && d > 13) p = TRgb{20, 40, 120};
            if (x > 30 && x < 40 && y > 30 && y < 44 && x - 30 > y - 34) p = TRgb{20, 40, 120};
            if (x >= 50 && x < 114 && y >= 14 && y < 34) {
                const bool stripe = ((x - 50) / 8) % 2 == 0;
                p = stripe ? TRgb{250, 250, 250} : TRgb{200, 30, 40};
            }
            b.push_back(p.b), b.push_back(p.g), b.push_back(p.r);
        }
        while ((b.size() - 54) % 4) b.push_back(0);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

// How much of the pixel whose centre is at signed distance d from an edge (d < 0
// inside) a shape covers: a one-pixel ramp, so the edge is anti-aliased.
double Cover(double d)
{
    return std::clamp(0.5 - d, 0.0, 1.0);
}

// Signed distance from (x, y) to a rectangle with rounded corners.
double RoundedBox(double x, double y, double left, double top, double right, double bottom,
                  double radius)
{
    const double cx = std::clamp(x, left + radius, right - radius);
    const double cy = std::clamp(y, top + radius, bottom - radius);
    return std::hypot(x - cx, y - cy) - radius;
}

// Signed distance from (x, y) to a stroke of half-width r from (ax, ay) to (bx, by).
double Stroke(double x, double y, double ax, double ay, double bx, double by, double r)
{
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - ax - t * dx, y - ay - t * dy) - r;
}

struct TRgbaF {
    double r = 0, g = 0, b = 0, a = 0;  // straight alpha, 0..1
};

// Paints colour c at coverage k over p (straight alpha, "over").
void Over(TRgbaF& p, TRgb c, double k)
{
    const double a = k + p.a * (1 - k);
    if (a <= 0) return;
    p.r = (c.r * k + p.r * p.a * (1 - k)) / a;
    p.g = (c.g * k + p.g * p.a * (1 - k)) / a;
    p.b = (c.b * k + p.b * p.a * (1 - k)) / a;
    p.a = a;
}

// A 360 x 144 RGBA logo as a designer's PNG: a soft shadow, a rounded badge a
// little translucent, a "Q" ring and two bars, every edge anti-aliased, and black
// under every clear pixel, as image editors leave it.
bool WriteLogoPng(const std::string& path)
{
    const uint32_t w = 360, h = 144;
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            TRgbaF p;
            const double shadow = RoundedBox(px, py, 12, 14, 354, 140, 30);
            Over(p, TRgb{0, 0, 0}, 0.45 * std::clamp(0.5 - shadow / 8, 0.0, 1.0));
            const double badge = RoundedBox(px, py, 4, 4, 344, 130, 28);
            Over(p, TRgb{24, 48, 128}, 0.88 * Cover(badge));
            const double ring = std::abs(std::hypot(px - 67, py - 67) - 34) - 7;
            const double tail = Stroke(px, py, 84, 84, 108, 108, 6);
            Over(p, TRgb{250, 250, 250}, Cover(std::min(ring, tail)));
            Over(p, TRgb{250, 250, 250}, Cover(RoundedBox(px, py, 128, 40, 320, 60, 10)));
            Over(p, TRgb{230, 60, 60}, Cover(RoundedBox(px, py, 128, 76, 272, 94, 9)));
            uint8_t* out = &rgba[(size_t(y) * w + x) * 4];
            const bool clear = std::lround(p.a * 255) == 0;
            out[0] = clear ? 0 : uint8_t(std::lround(p.r));
            out[1] = clear ? 0 : uint8_t(std::lround(p.g));
            out[2] = clear ? 0 : uint8_t(std::lround(p.b));
            out[3] = uint8_t(std::lround(p.a * 255));
        }
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (!ctx) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    spng_ihdr ihdr{w, h, 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, 0};
    bool ok =
        f && spng_set_png_file(ctx, f) == 0 && spng_set_ihdr(ctx, &ihdr) == 0 &&
        spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0;
    spng_ctx_free(ctx);
    if (f) ok = std::fclose(f) == 0 && ok;
    return ok;
}

// Where the report of the sample's one picture goes: nowhere.
class TQuiet : public TReportLines {
public:
    void print1(const std::string&) override {}
    void print2(const std::string& line) override { std::fprintf(stderr, "%s\n", line.c_str()); }
};

// The README's picture: harbour.jpg through the run's steps with the PNG logo.
bool WriteSample(const std::string& dir, const std::string& path)
{
    TDibImage logo;
    TPictureOptions options;
    options.Target = TTargetRule{0, 640, 0};
    options.LogoStyle = LogoStyleOf(3, false, 0, 0, 0, 0);
    options.LogoLayout = TLogoLayout{30, 16, false};
    options.Quality = 85;
    LoadLogo(dir + "/logo.png", logo);
    ReadyLogo(logo, options.LogoStyle, options.LogoLayout);
    options.Logo = &logo;
    TQuiet quiet;
    const TPictureResult r =
        RunPicture(dir + "/source/harbour.jpg", "harbour.jpg", MakeStepList(options), quiet);
    if (!r.Encoded) return false;
    WriteFileReplacing(path, r.Output.data(), r.Output.size());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: quorvia-make-example EXAMPLE_DIR [SAMPLE.jpg]\n");
        return 64;
    }
    const std::string dir = argv[1];
    const std::string source = dir + "/source";
    mkdir(dir.c_str(), 0777);
    mkdir(source.c_str(), 0777);

    struct Picture {
        const char* name;
        int w, h;
        bool gray, progressive;
    } pictures[] = {
        {"harbour.jpg", 1600, 1067, false, false},
        {"SUNSET.JPG", 1024, 683, false, false},
        {"portrait.jpeg", 600, 800, false, false},
        {"mountains-bw.jpg", 800, 533, true, false},
        {"valley-progressive.jpg", 1200, 800, false, true},
        {"small.jpg", 320, 213, false, false},
    };
    unsigned seed = 1;
    for (const Picture& p : pictures) {
        const std::vector<TRgb> px = Landscape(p.w, p.h, seed++);
        if (!WriteJpeg(source + "/" + p.name, px, p.w, p.h, p.gray, p.progressive, 88)) {
            std::fprintf(stderr, "cannot write %s/%s\n", source.c_str(), p.name);
            return 1;
        }
    }
    FILE* broken = std::fopen((source + "/broken.jpg").c_str(), "wb");
    if (!broken) return 1;
    std::fputs("This file is named like a photograph but holds only this text.\n", broken);
    std::fclose(broken);

    if (!WriteLogo(dir + "/logo.bmp")) {
        std::fprintf(stderr, "cannot write %s/logo.bmp\n", dir.c_str());
        return 1;
    }
    if (!WriteLogoPng(dir + "/logo.png")) {
        std::fprintf(stderr, "cannot write %s/logo.png\n", dir.c_str());
        return 1;
    }
    std::printf("Example pictures written to %s, logos to %s/logo.bmp and logo.png\n",
                source.c_str(), dir.c_str());
    if (argc == 3) {
        try {
            if (!WriteSample(dir, argv[2])) return 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cannot write %s: %s\n", argv[2], e.what());
            return 1;
        }
        std::printf("Stamped sample written to %s\n", argv[2]);
    }
    return 0;
}
