// Makes the bundled example: a handful of photo-like JPEG pictures of mixed sizes
// and kinds in example/source (upper-case ".JPG", ".jpeg", grayscale, progressive,
// and one broken file) and a 24-bit logo on the key colour 206,231,255 in
// example/logo.bmp. Deterministic, so every run gives the same files.
//
// Usage: quorvia-make-example EXAMPLE_DIR
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvia-make-example EXAMPLE_DIR\n");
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
    std::printf("Example pictures written to %s, logo to %s/logo.bmp\n", source.c_str(),
                dir.c_str());
    return 0;
}
