// Picture quality of the shrink filters, for bench/quality: makes the test
// pictures (a zone plate, fine stripes), shrinks JPEGs through the batch's own
// steps (the resize step with the box average or the Lanczos filter, full size or
// from the reduced decode of --fast, and the sharpen step) and keeps the result
// unencoded, and measures any result, ours or a peer's, read back from a PPM or
// PGM file.
//
//   filter_quality zone W H OUT.jpg
//   filter_quality stripes W H PERIOD OUT.jpg
//   filter_quality shrink box|lanczos3 [--fast] [--sharpen] IN.jpg WIDTH OUT.ppm
//   filter_quality measure-zone SOURCE_W SOURCE_H RESULT.ppm
//   filter_quality measure-stripes SOURCE_W PERIOD RESULT.ppm
//   filter_quality measure-gradient RESULT.ppm
//
// The zone plate: 128 + 127 cos(pi r^2 / (2R)), r the distance from the centre
// and R half the diagonal, so the pattern's frequency grows from 0 at the centre
// to half a cycle per pixel (the source's limit) at the corners, along every
// direction. A shrink by s can show up to 1/(2s) cycles per source pixel along
// each axis; beyond that along either axis the pattern should fade to flat grey.
//
// measure-zone prints, over the result's pixels:
//   alias: the RMS of the difference from the source's mean grey where the
//     pattern lies beyond the result's limit (levels; lower is better);
//   contrast: the RMS of the pattern kept where it lies below half the limit,
//     over that of the ideal pattern there (1 keeps it all);
//   band: the alias RMS by band of frequency (in cycles per result pixel along
//     the axis where it is higher) and the pixels in each: most of what any
//     good filter leaves lies just above the limit, 0.5 to 0.6.
// measure-stripes prints the RMS of the difference from the stripes' mean grey
// (vertical stripes far finer than the result, which should vanish), leaving out
// four columns at each side, where the stripes meet the border.
// measure-gradient prints the mean magnitude of the luminance gradient (central
// differences, inner pixels), a proxy for sharpness.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "pipeline/PictureRun.h"
#include "steps/ResizeStep.h"
#include "steps/SharpenStep.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// A picture as rows of blue-green-red bytes, top line first.
struct TPicture {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Bgr;
    const uint8_t* At(int x, int y) const { return &Bgr[(size_t(y) * Width + x) * 3]; }
    double Luma(int x, int y) const
    {
        const uint8_t* p = At(x, y);
        return 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
    }
};

void Fail(const std::string& what)
{
    std::fprintf(stderr, "filter_quality: %s\n", what.c_str());
    std::exit(2);
}

// ---------------------------------------------------------------------------
// Test pictures

double ZonePhase(double x, double y, int w, int h)
{
    const double dx = x - w / 2.0, dy = y - h / 2.0;
    const double r = std::hypot(w / 2.0, h / 2.0);
    return Pi * (dx * dx + dy * dy) / (2 * r);
}

// At the pixel's centre.
uint8_t ZoneAt(int x, int y, int w, int h)
{
    return uint8_t(std::lround(128 + 127 * std::cos(ZonePhase(x + 0.5, y + 0.5, w, h))));
}

double ZoneMean(int w, int h)
{
    double total = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) total += ZoneAt(x, y, w, h);
    return total / (double(w) * h);
}

// Three pixels white, the rest of each period black.
uint8_t StripeAt(int x, int period)
{
    return x % period < 3 ? 255 : 0;
}

// Grey, written as a colour JPEG (every peer reads it as a photograph; ImageMagick
// takes a grey JPEG for a palette picture and shrinks that with another filter).
void WriteJpeg(const std::string& path, int w, int h, uint8_t (*value)(int, int, int, int), int a,
               int b)
{
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::memset(&rgb[(size_t(y) * w + x) * 3], value(x, y, a, b), 3);
    const std::vector<uint8_t> jpeg = MakeJpegFromRows(rgb.data(), w, h, JCS_RGB, 3, 98);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
}

// ---------------------------------------------------------------------------
// PPM and PGM

void WritePpm(const std::string& path, const TPicture& p)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << p.Width << " " << p.Height << "\n255\n";
    std::vector<uint8_t> rgb(p.Bgr.size());
    for (size_t k = 0; k < rgb.size(); k += 3) {
        rgb[k] = p.Bgr[k + 2];
        rgb[k + 1] = p.Bgr[k + 1];
        rgb[k + 2] = p.Bgr[k];
    }
    out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
}

TPicture ReadPnm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    auto token = [&]() {
        std::string t;
        char c;
        while (in.get(c)) {
            if (c == '#') {
                std::string skip;
                std::getline(in, skip);
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                if (!t.empty()) return t;
            } else {
                t += c;
            }
        }
        return t;
    };
    const std::string magic = token();
    if (magic != "P5" && magic != "P6") Fail(path + " is not a binary PGM or PPM");
    TPicture p;
    p.Width = std::stoi(token());
    p.Height = std::stoi(token());
    if (std::stoi(token()) != 255) Fail(path + ": only 8-bit samples");
    const size_t channels = magic == "P6" ? 3 : 1;
    std::vector<uint8_t> raw(size_t(p.Width) * p.Height * channels);
    in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()));
    if (size_t(in.gcount()) != raw.size()) Fail(path + " is cut short");
    p.Bgr.resize(size_t(p.Width) * p.Height * 3);
    for (size_t k = 0; k < size_t(p.Width) * p.Height; ++k) {
        const uint8_t* s = &raw[k * channels];
        p.Bgr[k * 3] = channels == 3 ? s[2] : s[0];
        p.Bgr[k * 3 + 1] = channels == 3 ? s[1] : s[0];
        p.Bgr[k * 3 + 2] = s[0];
    }
    return p;
}

// ---------------------------------------------------------------------------
// Shrinking as the batch does: the run's own steps through the picture pipeline,
// the save step replaced by one that keeps the lines.

class TKeepStep : public TStep {
public:
    explicit TKeepStep(TPicture& picture) : picture_(picture) {}
    TStage Stage() const override { return TStage::Save; }
    std::unique_ptr<TStepWork> Plan(TPicturePlan&) const override
    {
        return std::make_unique<TWork>(picture_);
    }

private:
    class TKeep : public TLineStage {
    public:
        explicit TKeep(TPicture& picture) : picture_(picture) {}
        void Begin(int32_t w, int32_t h) override
        {
            picture_.Width = w;
            picture_.Height = h;
            picture_.Bgr.assign(size_t(w) * size_t(h) * 3, 0);
            Next().Begin(w, h);
        }
        void Line(int32_t y, TPixel24* pixels) override
        {
            std::memcpy(&picture_.Bgr[size_t(y) * size_t(picture_.Width) * 3], pixels,
                        size_t(picture_.Width) * 3);
        }
        void End() override { Next().End(); }

    private:
        TPicture& picture_;
    };
    class TWork : public TStepWork {
    public:
        explicit TWork(TPicture& picture) : picture_(picture) {}
        std::unique_ptr<TLineStage> MakeStage() override
        {
            return std::make_unique<TKeep>(picture_);
        }
        void Report(TStepTurn&) override {}

    private:
        TPicture& picture_;
    };
    TPicture& picture_;
};

class TReport : public TReportLines {
public:
    std::string Errors;
    void print1(const std::string&) override {}
    void print2(const std::string& line) override { Errors += line + "\n"; }
};

void Shrink(const std::string& kind, bool fast, bool sharpen, const std::string& in, int width,
            const std::string& out)
{
    if (kind != "box" && kind != "lanczos3") Fail("no filter " + kind);
    TPicture result;
    TStepList steps;
    steps.push_back(std::make_unique<TResizeStep>(
        TTargetRule{0, width, 0}, fast,
        kind == "lanczos3" ? TResizeFilter::Lanczos3 : TResizeFilter::Box));
    if (sharpen) steps.push_back(std::make_unique<TSharpenStep>());
    steps.push_back(std::make_unique<TKeepStep>(result));
    TReport report;
    if (!RunPicture(in, in, steps, report).Encoded) Fail(report.Errors);
    WritePpm(out, result);
}

// ---------------------------------------------------------------------------
// Measures

void MeasureZone(int w, int h, const TPicture& p)
{
    const double mean = ZoneMean(w, h);
    const double sx = double(w) / p.Width, sy = double(h) / p.Height;
    const double radius = std::hypot(w / 2.0, h / 2.0);
    double alias = 0, kept = 0, ideal = 0;
    size_t aliasCount = 0;
    // The same by band of frequency, for a closer look.
    const double bands[] = {0.5, 0.55, 0.6, 0.7, 0.85, 1.0, 1e9};
    double bandSum[6] = {0};
    size_t bandCount[6] = {0};
    for (int i = 0; i < p.Height; ++i) {
        for (int j = 0; j < p.Width; ++j) {
            const double x = (j + 0.5) * sx, y = (i + 0.5) * sy;
            // The pattern's frequency along each axis, in cycles per result pixel.
            const double fx = std::abs(x - w / 2.0) / (2 * radius) * sx;
            const double fy = std::abs(y - h / 2.0) / (2 * radius) * sy;
            const double f = std::max(fx, fy);
            const double v = p.Luma(j, i) - mean;
            if (f > 0.5) {
                alias += v * v;
                ++aliasCount;
                for (int b = 0; b < 6; ++b)
                    if (f > bands[b] && f <= bands[b + 1]) bandSum[b] += v * v, ++bandCount[b];
            } else if (f < 0.25) {
                const double e = 127 * std::cos(ZonePhase(x, y, w, h));
                kept += v * v;
                ideal += e * e;
            }
        }
    }
    std::printf("alias %.2f\ncontrast %.4f\n", std::sqrt(alias / double(aliasCount)),
                std::sqrt(kept / ideal));
    for (int b = 0; b < 6; ++b)
        std::printf("band %.2f-%.2f %.2f %zu\n", bands[b], std::min(bands[b + 1], 9.0),
                    std::sqrt(bandSum[b] / double(std::max<size_t>(bandCount[b], 1))),
                    bandCount[b]);
}

void MeasureStripes(int w, int period, const TPicture& p)
{
    double mean = 0;
    for (int x = 0; x < w; ++x) mean += StripeAt(x, period);
    mean /= w;
    double sum = 0;
    size_t n = 0;
    for (int i = 0; i < p.Height; ++i) {
        for (int j = 4; j < p.Width - 4; ++j) {
            const double v = p.Luma(j, i) - mean;
            sum += v * v;
            ++n;
        }
    }
    std::printf("residue %.2f\n", std::sqrt(sum / double(n)));
}

void MeasureGradient(const TPicture& p)
{
    double sum = 0;
    size_t n = 0;
    for (int i = 1; i + 1 < p.Height; ++i) {
        for (int j = 1; j + 1 < p.Width; ++j) {
            const double gx = (p.Luma(j + 1, i) - p.Luma(j - 1, i)) / 2;
            const double gy = (p.Luma(j, i + 1) - p.Luma(j, i - 1)) / 2;
            sum += std::hypot(gx, gy);
            ++n;
        }
    }
    std::printf("gradient %.4f\n", sum / double(n));
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> a(argv + 1, argv + argc);
    try {
        if (a.size() == 4 && a[0] == "zone") {
            WriteJpeg(
                a[3], std::stoi(a[1]), std::stoi(a[2]),
                [](int x, int y, int w, int h) { return ZoneAt(x, y, w, h); }, std::stoi(a[1]),
                std::stoi(a[2]));
        } else if (a.size() == 5 && a[0] == "stripes") {
            WriteJpeg(
                a[4], std::stoi(a[1]), std::stoi(a[2]),
                [](int x, int, int period, int) { return StripeAt(x, period); }, std::stoi(a[3]),
                0);
        } else if (a.size() >= 4 && a[0] == "shrink") {
            bool fast = false, sharpen = false;
            size_t k = 2;
            for (; k < a.size() && a[k].rfind("--", 0) == 0; ++k) {
                if (a[k] == "--fast")
                    fast = true;
                else if (a[k] == "--sharpen")
                    sharpen = true;
                else
                    Fail("no option " + a[k]);
            }
            if (k + 3 != a.size())
                Fail("shrink box|lanczos3 [--fast] [--sharpen] IN.jpg WIDTH OUT.ppm");
            Shrink(a[1], fast, sharpen, a[k], std::stoi(a[k + 1]), a[k + 2]);
        } else if (a.size() == 4 && a[0] == "measure-zone") {
            MeasureZone(std::stoi(a[1]), std::stoi(a[2]), ReadPnm(a[3]));
        } else if (a.size() == 4 && a[0] == "measure-stripes") {
            MeasureStripes(std::stoi(a[1]), std::stoi(a[2]), ReadPnm(a[3]));
        } else if (a.size() == 2 && a[0] == "measure-gradient") {
            MeasureGradient(ReadPnm(a[1]));
        } else {
            Fail("see the opening comment of bench/filter_quality.cpp for the commands");
        }
    } catch (const std::exception& e) {
        Fail(e.what());
    }
    return 0;
}
