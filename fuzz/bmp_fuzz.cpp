// libFuzzer target for the logo path: a bitmap file's bytes through the BMP reader,
// then the loaded image converted to 24 bits and to another depth and back; the
// batch's own road, a band at a time straight to 24 bits, must give exactly the
// pixels of the whole conversion. Any crash, sanitizer report or exception other than the
// reader's and the image's own refusals is a finding.
//
// Seeds: QUORVIA_MAKE_SEEDS=DIR bmp_fuzz writes small files of every depth, header,
// compression and run-length code into DIR and exits (fuzz/run does this).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/BmpWriter.h"
#include "FuzzSeeds.h"
#include "codec/BmpReader.h"
#include "image/DibConvert.h"
#include "image/DibImage.h"

namespace {

// Images the reader accepts but that are too big to fuzz quickly (pixel memory and
// row table above 1 MiB) are skipped; ones it refuses for their size still run.
bool TooBigToFuzz(const uint8_t* Data, size_t Size)
{
    TBitmapInfo info;
    try {
        ReadBmpHeader(Data, std::min(Size, BmpHeadBytes), info);
    } catch (const EBmpError&) {
        return false;
    }
    const int64_t width = info.bmiHeader.biWidth;
    const int64_t height = info.bmiHeader.biHeight;
    if (width < 0) return false;
    const uint64_t rows = uint64_t(height < 0 ? -height : height);
    const uint64_t bytes =
        ((uint64_t(width) * info.bmiHeader.biBitCount + 31) / 32) * 4 * rows + rows * sizeof(void*);
    return bytes > (uint64_t(1) << 20) && bytes <= TDibImage::MaxPixelMemory;
}

// The batch's conversion to 24 bits, then one more depth and back to 24. The
// depth comes from the input's bytes, so every pair is reached without paying
// for all six (the 16-bit tables dominate the time of small inputs).
void Convert(const TDibImage& Loaded, const uint8_t* Data, size_t Size)
{
    // Up to 32 bits a pixel a conversion may need 32 times the loaded memory.
    if (uint64_t(Loaded.Width()) * uint64_t(Loaded.AbsHeight) > (uint64_t(1) << 16)) return;
    static const int Depths[] = {1, 4, 8, 16, 24, 32};
    unsigned pick = 0;
    for (size_t i = 0; i < Size; ++i) pick = pick * 31 + Data[i];
    TDibImage logo;
    logo.CopyImage(Loaded, true);
    ConvertToDepth(logo, 24);
    TDibImage banded;
    LoadBmpDataAs24(banded, Data, Size);
    if (banded.Width() != logo.Width() || banded.Height() != logo.Height() ||
        banded.SizeImage() != logo.SizeImage() ||
        (logo.SizeImage() > 0 && std::memcmp(banded.Bits, logo.Bits, logo.SizeImage()) != 0))
        __builtin_trap();  // the banded road differs from the whole conversion
    TDibImage other;
    other.CopyImage(Loaded, true);
    ConvertToDepth(other, Depths[pick % 6]);
    ConvertToDepth(other, 24);
}

uint32_t Mix(int x, int y)
{
    uint32_t v = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    return v ^ (v >> 13);
}

void MakeSeeds(const std::string& Dir)
{
    std::filesystem::create_directories(Dir);
    int count = 0;
    auto put = [&](const TBmpFile& f) {
        fuzzseeds::Write(Dir, "bmp" + std::to_string(count++), f.Bytes());
    };
    struct Layout {
        uint16_t bpp;
        uint32_t compression;
        std::vector<uint32_t> masks;
    };
    const Layout layouts[] = {
        {1, BI_RGB, {}},
        {4, BI_RGB, {}},
        {8, BI_RGB, {}},
        {16, BI_RGB, {}},
        {16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}},
        {24, BI_RGB, {}},
        {32, BI_RGB, {}},
        {32, BI_BITFIELDS, {0x3FF00000, 0x000FFC00, 0x000003FF}},
        // Arrangements the reader moves into the image's own layout.
        {32, BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000}},
        {32, BI_BITFIELDS, {0xFF000000, 0x00000FF0, 0x00FF0000}},
        {32, BI_BITFIELDS, {0xFFE00000, 0x001FFC00, 0x3FF}},
        {16, BI_BITFIELDS, {0xC000, 0x3800, 0x0400}},
        {16, BI_BITFIELDS, {0x00FF, 0x00FF, 0xFF00}},
    };
    for (uint32_t header : {12u, 40u, 108u, 124u}) {
        for (const Layout& l : layouts) {
            if (header == 12 && l.compression != BI_RGB) continue;
            for (int32_t height : {3, -2}) {
                if (header == 12 && height < 0) continue;
                TBmpFile f;
                f.HeaderSize = header;
                f.Width = 7;
                f.Height = height;
                f.Bpp = l.bpp;
                f.Compression = l.compression;
                f.Masks = l.masks;
                if (l.bpp <= 8) f.Palette = BmpTestPalette(1 << l.bpp);
                f.Pixels = BmpRows(7, height < 0 ? -height : height, l.bpp, Mix);
                put(f);
            }
        }
    }
    // Run-length data with every kind of code: runs, absolute runs (odd and even),
    // deltas, end of line, end of bitmap.
    const std::vector<uint8_t> codes = {3, 5, 0, 3, 1,    2,    3,    0, 0, 2,    1, 1, 2, 0x12,
                                        0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 4, 0xAB, 0, 0, 0, 1};
    for (uint32_t compression : {BI_RLE8, BI_RLE4}) {
        for (uint32_t header : {40u, 124u}) {
            TBmpFile f;
            f.HeaderSize = header;
            f.Width = 9;
            f.Height = 4;
            f.Bpp = compression == BI_RLE8 ? 8 : 4;
            f.Compression = compression;
            f.Palette = BmpTestPalette(1 << f.Bpp);
            f.Pixels = codes;
            put(f);
        }
    }
}

}  // namespace

QUORVIA_SEEDS(MakeSeeds(dir))

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (TooBigToFuzz(Data, Size)) return 0;
    TDibImage image;
    try {
        LoadBmpData(image, Data, Size);
    } catch (const EBmpError&) {
        return 0;
    } catch (const EDibAllocError&) {
        return 0;
    }
    Convert(image, Data, Size);
    return 0;
}
