// The logo's way in: loading a 1024 x 768 bitmap file (8 bits plain and run-length
// coded, 24 bits) and converting a 1024 x 768 image to 24 bits from every depth,
// beside the same conversion pixel by pixel through ReadPixel.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../tests/BmpWriter.h"
#include "codec/BmpReader.h"
#include "image/DibConvert.h"
#include "image/DibImage.h"

namespace {

// Every benchmark here works on 1024 x 768, and the item counts use W x H pixels per iteration.
constexpr int32_t W = 1024, H = 768;

// Hashes the 7 x 5 block holding the pixel, so pixels of one block share a value; x = 0 to 6 of a
// row always match, which gives Rle8Rows a first run of at least 7.
uint32_t Texture(int x, int y)
{
    uint32_t v = uint32_t(x / 7) * 2654435761u ^ uint32_t(y / 5) * 40503u;
    return v ^ (v >> 13);
}

// An image of the given depth with every byte of pixel memory set.
void MakeImage(TDibImage& image, int bpp)
{
    image.Allocate(W, H, uint8_t(bpp));
    if (bpp <= 8)
        for (int i = 0; i < 256; ++i)
            image.Colors[i] = TRgbQuad{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
    // Byte i gets Texture(i, 0), the hash of i / 7, over all SizeImage() bytes, so the pixel
    // memory holds runs of seven equal bytes.
    for (uint32_t i = 0; i < image.SizeImage(); ++i) image.Bits[i] = uint8_t(Texture(int(i), 0));
}

void BM_ConvertTo24(benchmark::State& state)
{
    // The source depth, from 1 to 32 bits, comes from the benchmark's argument.
    const int bpp = int(state.range(0));
    TDibImage source;
    MakeImage(source, bpp);
    TDibImage dest;
    // The destination is allocated before the loop, so only ConvertPixels is timed.
    dest.Allocate(W, H, 24);
    for (auto _ : state) {
        ConvertPixels(source, dest);
        benchmark::ClobberMemory();
    }
    // Items are pixels, so the reported rate is pixels per second for each depth.
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_ConvertTo24)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

// The same conversion one pixel at a time, through ReadPixel with the row first and then the
// column, as a baseline for ConvertPixels.
void BM_ReadPixelTo24(benchmark::State& state)
{
    const int bpp = int(state.range(0));
    TDibImage source;
    MakeImage(source, bpp);
    TDibImage dest;
    dest.Allocate(W, H, 24);
    for (auto _ : state) {
        for (int32_t r = 0; r < H; ++r)
            for (int32_t x = 0; x < W; ++x) dest.Rows24(r)[x] = source.ReadPixel(r, x);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_ReadPixelTo24)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond);

// A run-length coding of rows of Texture indices: runs where pixels repeat,
// absolute runs elsewhere.
std::vector<uint8_t> Rle8Rows()
{
    std::vector<uint8_t> out;
    for (int y = 0; y < H; ++y) {
        int x = 0;
        while (x < W) {
            int n = 1;
            const uint8_t v = uint8_t(Texture(x, y));
            while (x + n < W && n < 255 && uint8_t(Texture(x + n, y)) == v) ++n;
            out.push_back(uint8_t(n));
            out.push_back(v);
            x += n;
        }
        out.push_back(0);
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(1);
    return out;
}

// range(0) is the depth and a nonzero range(1) chooses BI_RLE8. The file is written once, before
// the loop, so the timed part is loading plus converting to 24 bits. It is deleted afterwards; if
// it cannot be written, the benchmark is skipped.
void BM_LoadBmpFile(benchmark::State& state)
{
    TBmpFile f;
    f.Width = W;
    f.Height = H;
    f.Bpp = uint16_t(state.range(0));
    f.Compression = state.range(1) ? BI_RLE8 : BI_RGB;
    if (f.Bpp <= 8) f.Palette = BmpTestPalette(256);
    f.Pixels = f.Compression == BI_RLE8 ? Rle8Rows() : BmpRows(W, H, f.Bpp, Texture);
    const std::string path = "/tmp/quorvia-bmp-bench.bmp";
    const std::vector<uint8_t> bytes = f.Bytes();
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        state.SkipWithError("cannot write the bitmap file");
        return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    for (auto _ : state) {
        TDibImage logo;
        LoadBmpFile(logo, path);
        ConvertToDepth(logo, 24);
        benchmark::DoNotOptimize(logo.Bits);
    }
    std::remove(path.c_str());
    // Counts the file's bytes, so the rate is the number of file bytes loaded per second.
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
// The cases are 8 bits plain, 8 bits run-length coded, and 24 bits plain.
BENCHMARK(BM_LoadBmpFile)->Args({8, 0})->Args({8, 1})->Args({24, 0})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
