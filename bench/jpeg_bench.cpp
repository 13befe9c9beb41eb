// JPEG codec speed on a full-HD picture: decoding colour (straight into the rows)
// and grey (through the 236-level quantizer), and encoding at quality 90.
#include <benchmark/benchmark.h>

#include "BenchUtil.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"

namespace {

constexpr int32_t W = 1920, H = 1080;

// A horizontal and vertical ramp with a 70-level offset for each channel, plus the top four bits
// of a hash (0 to 15); the sum wraps modulo 256 in the cast.
uint8_t Sample(int32_t x, int32_t y, int c)
{
    const uint32_t noise = (uint32_t(x) * 2654435761u) ^ (uint32_t(y + 7 * c) * 40503u);
    return uint8_t(x / 8 + y / 5 + c * 70 + (noise >> 28));
}

std::unique_ptr<TDibImage> Picture()
{
    auto image = std::make_unique<TDibImage>();
    image->Allocate(W, H, 24);
    for (int32_t y = 0; y < H; ++y) {
        TPixel24* row = image->Rows24(H - 1 - y);
        for (int32_t x = 0; x < W; ++x)
            row[x] = MakePixel24(Sample(x, y, 0), Sample(x, y, 1), Sample(x, y, 2));
    }
    return image;
}

std::vector<uint8_t> GreyJpeg()
{
    std::vector<uint8_t> rows(size_t(W) * H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) rows[size_t(y) * W + size_t(x)] = Sample(x, y, 0);
    // Only channel 0 is used, encoded as one grey component at quality 90.
    return MakeJpegFromRows(rows.data(), W, H, JCS_GRAYSCALE, 1, 90);
}

void BM_DecodeColour(benchmark::State& state)
{
    // The encoding and JpegFromMemory run once, before the loop, so only DecodeJpeg is timed.
    const TJpegPicture picture = JpegFromMemory(EncodeJpeg(*Picture(), 90));
    for (auto _ : state) benchmark::DoNotOptimize(DecodeJpeg(picture));
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_DecodeColour)->Unit(benchmark::kMillisecond);

void BM_DecodeGrey(benchmark::State& state)
{
    const TJpegPicture picture = JpegFromMemory(GreyJpeg());
    for (auto _ : state) benchmark::DoNotOptimize(DecodeJpeg(picture));
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_DecodeGrey)->Unit(benchmark::kMillisecond);

void BM_Encode(benchmark::State& state)
{
    const std::unique_ptr<TDibImage> image = Picture();
    // The picture is built once, and each iteration encodes it again at quality 90.
    for (auto _ : state) benchmark::DoNotOptimize(EncodeJpeg(*image, 90));
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
