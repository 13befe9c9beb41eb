// The logo stage beside a full 12-megapixel JPEG decode: stamping a 120 x 48 logo
// (colour key, level 128) into a 640 x 480 and a 4000 x 3000 result, the byte mix
// on each of its paths, and libjpeg-turbo decoding a photo-like 4000 x 3000 picture
// (JDCT_ISLOW, BGR out) that is encoded in memory first.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"
#include "image/DibBlend.h"
#include "image/LogoStamp.h"

namespace {

// Sky and hill gradients with a little grain: compresses like a photograph.
void FillPhoto(TDibImage& image)
{
    uint32_t state = 12345;
    for (int32_t y = 0; y < image.AbsHeight; ++y) {
        TPixel24* row = image.Rows24(image.AbsHeight - 1 - y);
        const double fy = double(y) / image.AbsHeight;
        for (int32_t x = 0; x < image.Width(); ++x) {
            const double fx = double(x) / image.Width();
            state = state * 1664525u + 1013904223u;
            const int grain = int(state >> 28) - 8;
            const bool hill = fy > 0.6 + 0.08 * std::sin(fx * 9.0);
            const int r = hill ? 70 + int(40 * fx) : 100 + int(120 * fy);
            const int g = hill ? 120 - int(30 * fy) : 150 + int(70 * fy);
            const int b = hill ? 60 + int(30 * std::sin(fx * 60)) : 230 - int(40 * fy);
            auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            row[x] = MakePixel24(clamp(r + grain), clamp(g + grain), clamp(b + grain));
        }
    }
}

// A logo on a black key: a frame and a diagonal band of colour, the rest key.
void MakeLogo(TDibImage& logo)
{
    logo.Allocate(120, 48, 24);
    for (int32_t r = 0; r < logo.AbsHeight; ++r)
        for (int32_t x = 0; x < logo.Width(); ++x) {
            const bool ink = r < 3 || r >= 45 || x < 3 || x >= 117 || (x - 2 * r + 200) % 40 < 12;
            logo.Rows24(r)[x] =
                ink ? MakePixel24(250, uint8_t(x * 2), uint8_t(r * 5)) : MakePixel24(0, 0, 0);
        }
}

void BM_StampLogo(benchmark::State& state)
{
    TDibImage result, logo;
    result.Allocate(int32_t(state.range(0)), int32_t(state.range(1)), 24);
    FillPhoto(result);
    MakeLogo(logo);
    for (auto _ : state) {
        // Index 10 is level 128; corner 3 is "Bottom Right".
        benchmark::DoNotOptimize(StampLogo(result, logo, 3, true, 0, 0, 0, 10));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StampLogo)->Args({640, 480})->Args({4000, 3000})->Unit(benchmark::kMicrosecond);

void BM_BlendBytes(benchmark::State& state)
{
    const TBlendPath path = TBlendPath(state.range(0));
    if (!BlendPathAvailable(path)) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    TDibImage first, second;
    first.Allocate(1000, 500, 24);
    second.Allocate(1000, 500, 24);
    FillPhoto(first);
    for (uint32_t i = 0; i < second.SizeImage(); ++i) second.Bits[i] = uint8_t(i * 7);
    for (auto _ : state) {
        BlendBytes(second, first, second, 128, path);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * second.SizeImage());
}
BENCHMARK(BM_BlendBytes)
    ->Arg(int(TBlendPath::Formula))
    ->Arg(int(TBlendPath::Word32))
    ->Arg(int(TBlendPath::Sse2))
    ->Arg(int(TBlendPath::Avx2))
    ->Unit(benchmark::kMicrosecond);

TFileBytes EncodePhoto(int32_t width, int32_t height)
{
    TDibImage photo;
    photo.Allocate(width, height, 24);
    FillPhoto(photo);
    return EncodeJpeg(photo, 90);
}

void BM_DecodeJpeg(benchmark::State& state)
{
    const TFileBytes file = EncodePhoto(4000, 3000);
    TDibImage picture;
    picture.Allocate(4000, 3000, 24);
    for (auto _ : state) {
        jpeg_decompress_struct d;
        jpeg_error_mgr err;
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&d, TRUE);
        d.dct_method = JDCT_ISLOW;
        d.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&d);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = picture.Rows[picture.AbsHeight - 1 - int32_t(d.output_scanline)];
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::ClobberMemory();
    }
    state.counters["jpeg_bytes"] = double(file.size());
}
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
