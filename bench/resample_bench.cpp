// Resampling speed beside libjpeg-turbo's full-size decode of the same picture:
// the box shrink of a 12-megapixel photo to 640 wide (aspect kept) and the
// bilinear enlarge of a 1-megapixel one to twice its width. The shrink runs once
// per picture of every batch, so it should cost a small part of the decode.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "image/DibImage.h"
#include "image/Resample.h"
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
    static TSample big, small;
    TSample& s = w >= 4000 ? big : small;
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

BENCHMARK_MAIN();
