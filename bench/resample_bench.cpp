// Resampling speed beside libjpeg-turbo's full-size decode of the same picture:
// the box shrink of a 12-megapixel photo to 640 wide (aspect kept) and the
// bilinear enlarge of a 1-megapixel one to twice its width. The shrink runs once
// per picture of every batch, so it should cost a small part of the decode.
// The line filters side by side as the batch feeds them: the Lanczos filter
// against the box shrink (12 megapixels, and the 1/2-scale decode of --fast, to
// 640 wide) and against the bilinear enlarge (1.6 megapixels to twice the width),
// and the unsharp mask that may follow them; and the decode and the resize
// together, as the batch runs them, for the share the filter adds to a picture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "codec/JpegReader.h"
#include "image/DibImage.h"
#include "image/Lanczos.h"
#include "image/Resample.h"
#include "image/Sharpen.h"
#include "steps/ResizeStep.h"

namespace {

uint8_t Clamp(double v)
{
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Sky, sun, hills, a striped field and grain: smooth areas and fine detail, so the
// JPEG has the size and decode cost of a real photograph.
void MakePhoto(TDibImage& image, int32_t w, int32_t h)
{
    image.Allocate(w, h, 24);
    uint32_t state = 12345;
    for (int32_t y = 0; y < h; ++y) {
        TPixel24* row = image.Rows24(h - 1 - y);
        const double fy = double(y) / h;
        for (int32_t x = 0; x < w; ++x) {
            const double fx = double(x) / w;
            double r = 90 + 120 * fy, g = 140 + 80 * fy, b = 230 - 40 * fy;
            const double d = std::hypot(fx - 0.7, (fy - 0.25) * h / w);
            if (d < 0.05) r = 255, g = 240, b = 190;
            const double hill = 0.55 + 0.08 * std::sin(fx * 6.3) + 0.03 * std::sin(fx * 23);
            if (fy > hill) r = 60 + 30 * fx, g = 110 - 20 * fy, b = 70;
            if (fy > 0.75) {
                r = 110 + 40 * std::sin(fx * 300 + fy * 40);
                g = 90 + 30 * std::sin(fy * 500);
                b = 40 + 20 * fx;
            }
            state = state * 1664525u + 1013904223u;
            const int n = int((state >> 24) % 13) - 6;
            row[x] = MakePixel24(Clamp(r + n), Clamp(g + n), Clamp(b + n));
        }
    }
}

std::vector<uint8_t> EncodeToMemory(const TDibImage& image, int quality)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(image.Width());
    cinfo.image_height = JDIMENSION(image.AbsHeight);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = image.Rows8(image.AbsHeight - 1 - int32_t(cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// Full-size decode into a bottom-up 24-bit image, top line in the top row.
void DecodeFromMemory(const std::vector<uint8_t>& bytes, TDibImage& image)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    image.Allocate(int32_t(cinfo.output_width), int32_t(cinfo.output_height), 24);
    JSAMPROW rows[16];
    while (cinfo.output_scanline < cinfo.output_height) {
        const int32_t first = int32_t(cinfo.output_scanline);
        const int32_t n = std::min<int32_t>(16, int32_t(cinfo.output_height) - first);
        for (int32_t k = 0; k < n; ++k) rows[k] = image.Rows8(image.AbsHeight - 1 - first - k);
        jpeg_read_scanlines(&cinfo, rows, JDIMENSION(n));
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

struct TSample {
    std::vector<uint8_t> Jpeg;
    TDibImage Decoded;
};

TSample& Sample(int32_t w, int32_t h)
{
    static std::map<std::pair<int32_t, int32_t>, TSample> samples;
    TSample& s = samples[{w, h}];
    if (s.Jpeg.empty()) {
        TDibImage photo;
        MakePhoto(photo, w, h);
        s.Jpeg = EncodeToMemory(photo, 90);
        DecodeFromMemory(s.Jpeg, s.Decoded);
    }
    return s;
}

TSample& Photo12Mp()
{
    return Sample(4000, 3000);
}
TSample& Photo1Mp()
{
    return Sample(1224, 816);
}

void Decode(benchmark::State& state, TSample& sample)
{
    TDibImage image;
    for (auto _ : state) {
        DecodeFromMemory(sample.Jpeg, image);
        benchmark::DoNotOptimize(image.Bits);
    }
    state.counters["MPix"] = double(sample.Decoded.Width()) * sample.Decoded.AbsHeight / 1e6;
}

void BM_Decode12Mp(benchmark::State& state)
{
    Decode(state, Photo12Mp());
}
void BM_Decode1Mp(benchmark::State& state)
{
    Decode(state, Photo1Mp());
}

void BM_Shrink12MpTo640Wide(benchmark::State& state)
{
    const TDibImage& source = Photo12Mp().Decoded;
    const TTargetSize t =
        ComputeTargetSize(TTargetRule{0, 640, 0}, source.Width(), source.AbsHeight);
    TDibImage result;
    result.Allocate(t.TW, t.TH, 24);
    for (auto _ : state) {
        ShrinkAverage(source, result);
        benchmark::DoNotOptimize(result.Bits);
    }
}

void BM_Enlarge1MpToTwiceWidth(benchmark::State& state)
{
    const TDibImage& source = Photo1Mp().Decoded;
    const TTargetSize t =
        ComputeTargetSize(TTargetRule{0, 2 * source.Width(), 0}, source.Width(), source.AbsHeight);
    TDibImage result;
    result.Allocate(t.TW, t.TH, 24);
    for (auto _ : state) {
        EnlargeBilinear(source, result);
        benchmark::DoNotOptimize(result.Bits);
    }
}

// The same sizes as the bench's 1.6-megapixel set, enlarged to twice the width.
TSample& Photo16Mp()
{
    return Sample(1460, 1095);
}

// The line filters as the batch feeds them: lines top first from the decoded
// picture, result lines handed on and dropped.
struct TDrop : TLineOut {
    void Line(int32_t, TPixel24* pixels) override { benchmark::DoNotOptimize(pixels); }
};

TTargetSize WidthTarget(const TDibImage& source, int32_t width)
{
    return ComputeTargetSize(TTargetRule{0, width, 0}, source.Width(), source.AbsHeight);
}

void BM_LineShrinkBox12MpTo640Wide(benchmark::State& state)
{
    const TDibImage& source = Photo12Mp().Decoded;
    const TTargetSize t = WidthTarget(source, 640);
    TDrop drop;
    for (auto _ : state) {
        TLineShrink shrink(source.Width(), source.AbsHeight, t.TW, t.TH);
        for (int32_t y = 0; y < source.AbsHeight; ++y)
            shrink.AddLine(y, source.Rows24(source.AbsHeight - 1 - y), drop);
    }
}

void LanczosLines(benchmark::State& state, const TDibImage& source, const TTargetSize& t,
                  TVectorCode code)
{
    TDrop drop;
    size_t held = 0;
    for (auto _ : state) {
        TLineLanczos filter(source.Width(), source.AbsHeight, t.TW, t.TH, code);
        for (int32_t y = 0; y < source.AbsHeight; ++y)
            filter.AddLine(source.Rows24(source.AbsHeight - 1 - y), drop);
        held = filter.HeldBytes();
    }
    state.counters["HeldKB"] = double(held) / 1024;
}

void BM_LineLanczos12MpTo640Wide(benchmark::State& state)
{
    const TDibImage& source = Photo12Mp().Decoded;
    LanczosLines(state, source, WidthTarget(source, 640), TVectorCode(state.range(0)));
}

// --fast: the 1/2-scale decode (2000 x 1500) that leaves at least twice the target.
void BM_LineLanczos3MpTo640Wide(benchmark::State& state)
{
    static TDibImage half;
    if (half.Width() == 0) {
        const TDibImage& source = Photo12Mp().Decoded;
        half.Allocate(source.Width() / 2, source.AbsHeight / 2, 24);
        ShrinkAverage(source, half);
    }
    LanczosLines(state, half, WidthTarget(half, 640), TVectorCode(state.range(0)));
}

void BM_LineEnlargeBilinear16MpToTwiceWidth(benchmark::State& state)
{
    const TDibImage& source = Photo16Mp().Decoded;
    const TTargetSize t = WidthTarget(source, 2 * source.Width());
    TDrop drop;
    for (auto _ : state) {
        TLineEnlarge enlarge(source.Width(), source.AbsHeight, t.TW, t.TH);
        for (int32_t y = 0; y < source.AbsHeight; ++y)
            enlarge.AddLine(source.Rows24(source.AbsHeight - 1 - y), drop);
    }
}

void BM_LineLanczos16MpToTwiceWidth(benchmark::State& state)
{
    const TDibImage& source = Photo16Mp().Decoded;
    LanczosLines(state, source, WidthTarget(source, 2 * source.Width()),
                 TVectorCode(state.range(0)));
}

// The decode and the resize together, as the batch runs them: the decoder writes
// each line where the resize takes it (the Lanczos filter's own room, the box's
// line buffer) at full size or at the reduced scale of --fast (1/2 here).
struct TResizeSink : TJpegLineSink {
    int Kind;  // 0 box shrink, 1 Lanczos, 2 bilinear enlarge
    TTargetSize Target;
    TDrop Drop;
    std::unique_ptr<TLineShrink> Shrink;
    std::unique_ptr<TLineLanczos> Lanczos;
    std::unique_ptr<TLineEnlarge> Enlarge;
    std::vector<TPixel24> Line;
    TResizeSink(int kind, TTargetSize target) : Kind(kind), Target(target) {}
    void Begin(int32_t w, int32_t h) override
    {
        Line.resize(size_t(w));
        if (Kind == 0) {
            Shrink = std::make_unique<TLineShrink>(w, h, Target.TW, Target.TH);
        } else if (Kind == 1) {
            Lanczos = std::make_unique<TLineLanczos>(w, h, Target.TW, Target.TH);
        } else {
            Enlarge = std::make_unique<TLineEnlarge>(w, h, Target.TW, Target.TH);
        }
    }
    TPixel24* LineBuffer(int32_t) override { return Kind == 1 ? Lanczos->NextLine() : Line.data(); }
    void LineDone(int32_t y) override
    {
        if (Kind == 0)
            Shrink->AddLine(y, Line.data(), Drop);
        else if (Kind == 1)
            Lanczos->AddLine(Lanczos->NextLine(), Drop);
        else
            Enlarge->AddLine(Line.data(), Drop);
    }
};

void DecodeAndResize(benchmark::State& state, TSample& sample, TTargetSize target, int kind,
                     int32_t eighths)
{
    const TJpegPicture picture = JpegFromMemory(sample.Jpeg);
    for (auto _ : state) {
        TResizeSink sink(kind, target);
        DecodeJpegLines(picture, eighths, sink);
    }
}

// Arguments: the resize (0 box, 1 Lanczos) and the decode's eighths (8 or 4).
void BM_DecodeShrink12MpTo640Wide(benchmark::State& state)
{
    DecodeAndResize(state, Photo12Mp(), WidthTarget(Photo12Mp().Decoded, 640), int(state.range(0)),
                    int32_t(state.range(1)));
}

// Arguments: the resize (2 bilinear, 1 Lanczos).
void BM_DecodeEnlarge16MpToTwiceWidth(benchmark::State& state)
{
    const TDibImage& source = Photo16Mp().Decoded;
    DecodeAndResize(state, Photo16Mp(), WidthTarget(source, 2 * source.Width()),
                    int(state.range(0)), 8);
}

// The unsharp mask on the result of a shrink to 640 wide, and on an enlarged
// picture of 6.4 megapixels.
void Sharpen(benchmark::State& state, int32_t w, int32_t h, TVectorCode code)
{
    TDibImage picture;
    picture.Allocate(w, h, 24);
    ShrinkAverage(Photo12Mp().Decoded, picture);
    TDrop drop;
    for (auto _ : state) {
        TLineSharpen sharpen(w, h, TSharpenStrength(), code);
        for (int32_t y = 0; y < h; ++y) sharpen.AddLine(picture.Rows24(h - 1 - y), drop);
    }
}

void BM_Sharpen640x480(benchmark::State& state)
{
    Sharpen(state, 640, 480, TVectorCode(state.range(0)));
}
void BM_Sharpen2920x2190(benchmark::State& state)
{
    Sharpen(state, 2920, 2190, TVectorCode(state.range(0)));
}

}  // namespace

// The machine is shared, so each figure is also given as the best of a few runs.
double Fastest(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}
#define QUORVIA_BENCH_MS(fn)            \
    BENCHMARK(fn)                       \
        ->Unit(benchmark::kMillisecond) \
        ->Repetitions(5)                \
        ->ReportAggregatesOnly(true)    \
        ->ComputeStatistics("min", Fastest)

QUORVIA_BENCH_MS(BM_Decode12Mp);
QUORVIA_BENCH_MS(BM_Shrink12MpTo640Wide);
QUORVIA_BENCH_MS(BM_Decode1Mp);
QUORVIA_BENCH_MS(BM_Enlarge1MpToTwiceWidth);
// The line filters; Lanczos with its vector code (0) and its plain loops (1).
QUORVIA_BENCH_MS(BM_LineShrinkBox12MpTo640Wide);
QUORVIA_BENCH_MS(BM_LineLanczos12MpTo640Wide)->Arg(0)->Arg(1);
QUORVIA_BENCH_MS(BM_LineLanczos3MpTo640Wide)->Arg(0)->Arg(1);
QUORVIA_BENCH_MS(BM_LineEnlargeBilinear16MpToTwiceWidth);
QUORVIA_BENCH_MS(BM_LineLanczos16MpToTwiceWidth)->Arg(0)->Arg(1);
QUORVIA_BENCH_MS(BM_DecodeShrink12MpTo640Wide)
    ->Args({0, 8})
    ->Args({1, 8})
    ->Args({0, 4})
    ->Args({1, 4});
QUORVIA_BENCH_MS(BM_DecodeEnlarge16MpToTwiceWidth)->Arg(2)->Arg(1);
QUORVIA_BENCH_MS(BM_Sharpen640x480)->Arg(0)->Arg(1);
QUORVIA_BENCH_MS(BM_Sharpen2920x2190)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
