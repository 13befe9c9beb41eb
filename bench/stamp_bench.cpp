// The logo stage beside a full 12-megapixel JPEG decode: stamping a 120 x 48 logo
// (colour key, level 128) into a 640 x 480 and a 4000 x 3000 result, the byte mix
// on each of its paths, and libjpeg-turbo decoding a photo-like 4000 x 3000 picture
// (JDCT_ISLOW, BGR out) that is encoded in memory first. Beside today's bitmap stamp
// line by line, a PNG logo with soft alpha: read once, scaled once to 20 % of the
// result's width, made ready once, then stamped into every line of the result; and
// the logo step's whole stage per picture with either logo.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "../tests/PngWriter.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"
#include "codec/PngReader.h"
#include "image/AlphaResize.h"
#include "image/AlphaStamp.h"
#include "image/DibBlend.h"
#include "image/LogoStamp.h"
#include "steps/LogoPlace.h"
#include "steps/LogoStep.h"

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

// Today's stamp as the line-by-line run does it: every line of the result through
// TLineStamp, the logo in the bottom-right corner.
void BM_LineStampBitmap(benchmark::State& state)
{
    TDibImage result, logo;
    result.Allocate(int32_t(state.range(0)), int32_t(state.range(1)), 24);
    FillPhoto(result);
    MakeLogo(logo);
    TLineStamp stamp(logo, result.Width(), result.AbsHeight, LogoStyleOf(3, true, 0, 0, 0, 10));
    for (auto _ : state) {
        for (int32_t y = 0; y < result.AbsHeight; ++y)
            stamp.StampLine(y, result.Rows24(result.AbsHeight - 1 - y));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LineStampBitmap)->Args({640, 480})->Args({4000, 3000})->Unit(benchmark::kMicrosecond);

// A 600 x 240 RGBA logo: a band of colour with soft, anti-aliased ends and a
// half-transparent shadow below it, clear elsewhere, as a designer's PNG.
std::vector<uint8_t> SoftLogoPng()
{
    TPngPicture p;
    p.Width = 600;
    p.Height = 240;
    for (uint32_t y = 0; y < p.Height; ++y)
        for (uint32_t x = 0; x < p.Width; ++x) {
            const double dx = (double(x) - 300) / 280, dy = (double(y) - 100) / 80;
            const double d = std::sqrt(dx * dx + dy * dy);
            const double ink = std::min(1.0, std::max(0.0, (1 - d) * 40));
            const double shadow = y > 180 && y < 220 && x > 40 && x < 560 ? 0.4 : 0;
            const double a = std::max(ink, shadow);
            p.Samples.push_back(uint16_t(ink > 0 ? 250 : 0));
            p.Samples.push_back(uint16_t(ink > 0 ? (x * 255) / 600 : 0));
            p.Samples.push_back(uint16_t(ink > 0 ? (y * 255) / 240 : 0));
            p.Samples.push_back(uint16_t(std::lround(a * 255)));
        }
    return EncodePng(p);
}

// The logo made ready for a result of the given width: 20 % of it.
struct TReadyLogo {
    TDibImage Scaled;
    TLogoPlace Place;
};

void MakeReadyLogo(int32_t width, int32_t height, TReadyLogo& ready)
{
    const std::vector<uint8_t> file = SoftLogoPng();
    TDibImage loaded, logo;
    LoadPngData(file.data(), file.size(), loaded);
    MakeAlphaLogo(loaded, false, TPixel24{}, logo);
    const TLogoSize size = LogoSizeFor(20, width, logo.Width(), logo.AbsHeight);
    ResizeAlpha(logo, size.Width, size.Height, ready.Scaled);
    ready.Place = PlaceLogo(3, false, 10, width, height, size.Width, size.Height);
}

// The alpha stamp, every line of the result, the logo already scaled and made ready.
void BM_LineStampAlpha(benchmark::State& state)
{
    TDibImage result;
    result.Allocate(int32_t(state.range(0)), int32_t(state.range(1)), 24);
    FillPhoto(result);
    TReadyLogo ready;
    MakeReadyLogo(result.Width(), result.AbsHeight, ready);
    const TAlphaStamp stamp(ready.Scaled, LevelOfAlphaIndex(10));
    for (auto _ : state) {
        for (int32_t y = 0; y < result.AbsHeight; ++y)
            stamp.StampLine(ready.Place.X, ready.Place.Y, y,
                            result.Rows24(result.AbsHeight - 1 - y));
        benchmark::ClobberMemory();
    }
    state.counters["logo_w"] = stamp.Width();
    state.counters["logo_h"] = stamp.Height();
}
BENCHMARK(BM_LineStampAlpha)->Args({640, 480})->Args({4000, 3000})->Unit(benchmark::kMicrosecond);

// What is done once per run and output width: reading the 600 x 240 PNG, giving it
// alpha, scaling it to 20 % of the width and making it ready at a translucency.
void BM_ReadPngLogo(benchmark::State& state)
{
    const std::vector<uint8_t> file = SoftLogoPng();
    for (auto _ : state) {
        TDibImage loaded;
        LoadPngData(file.data(), file.size(), loaded);
        benchmark::ClobberMemory();
    }
    state.counters["png_bytes"] = double(file.size());
}
BENCHMARK(BM_ReadPngLogo)->Unit(benchmark::kMicrosecond);

void BM_ScaleAndReadyLogo(benchmark::State& state)
{
    const std::vector<uint8_t> file = SoftLogoPng();
    TDibImage loaded, logo;
    LoadPngData(file.data(), file.size(), loaded);
    MakeAlphaLogo(loaded, false, TPixel24{}, logo);
    const TLogoSize size = LogoSizeFor(20, int32_t(state.range(0)), logo.Width(), logo.AbsHeight);
    for (auto _ : state) {
        TDibImage scaled;
        ResizeAlpha(logo, size.Width, size.Height, scaled);
        const TAlphaStamp stamp(scaled, LevelOfAlphaIndex(10));
        benchmark::DoNotOptimize(&stamp);
    }
}
BENCHMARK(BM_ScaleAndReadyLogo)->Arg(640)->Arg(4000)->Unit(benchmark::kMicrosecond);

// The logo step's whole stage for one picture, as the pipeline runs it: the
// step's plan and stage, the place and the stamp for the picture's width (made
// once, before the timing, as the run's first picture of that width makes it),
// then every line of the result. Arg 2: 1 for the soft PNG logo at 20 % of the
// width with a margin of 10, 0 for the bitmap logo at its own size.
class TDiscardLines : public TLineSink {
public:
    void Begin(int32_t, int32_t) override {}
    void Line(int32_t, TPixel24*) override {}
    void End() override {}
};

void BM_LogoStage(benchmark::State& state)
{
    TDibImage result, logo;
    result.Allocate(int32_t(state.range(0)), int32_t(state.range(1)), 24);
    FillPhoto(result);
    const bool png = state.range(2) != 0;
    const TLogoStyle style = LogoStyleOf(3, !png, 0, 0, 0, 10);
    const TLogoLayout layout = png ? TLogoLayout{20, 10, false} : TLogoLayout{};
    if (png) {
        const std::vector<uint8_t> file = SoftLogoPng();
        LoadPngData(file.data(), file.size(), logo);
    } else {
        MakeLogo(logo);
    }
    ReadyLogo(logo, style, layout);
    const TLogoStep step(logo, style, layout);
    TDiscardLines end;
    auto onePicture = [&] {
        TPicturePlan plan;
        std::unique_ptr<TStepWork> work = step.Plan(plan);
        std::unique_ptr<TLineStage> stage = work->MakeStage();
        stage->Connect(end);
        stage->Begin(result.Width(), result.AbsHeight);
        for (int32_t y = 0; y < result.AbsHeight; ++y)
            stage->Line(y, result.Rows24(result.AbsHeight - 1 - y));
        stage->End();
    };
    onePicture();  // the run's first picture of this width scales the logo
    for (auto _ : state) {
        onePicture();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LogoStage)
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({4000, 3000, 0})
    ->Args({4000, 3000, 1})
    ->Unit(benchmark::kMicrosecond);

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
