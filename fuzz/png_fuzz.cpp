// libFuzzer target for PNG logos: a file's bytes through the PNG reader, then, as a
// logo step does with it, the colour key turned into alpha, the logo scaled and
// stamped into a small picture at a place. Any crash, sanitizer report or exception
// other than the reader's own refusals is a finding.
//
// Seeds: QUORVIA_MAKE_SEEDS=DIR png_fuzz writes small files of every colour type,
// depth, palette and tRNS, plain and interlaced, some with text, compressed text and
// a colour profile, into DIR and exits (fuzz/run does this).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/PngWriter.h"
#include "FuzzSeeds.h"
#include "codec/PngReader.h"
#include "image/AlphaResize.h"
#include "image/AlphaStamp.h"
#include "image/DibImage.h"
#include "image/LogoStamp.h"
#include "steps/LogoPlace.h"

namespace {

uint32_t BigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Pictures the reader would allocate but that are too big to fuzz quickly (more
// than 1 MiB of pixels) are skipped; ones it refuses for their size still run.
bool TooBigToFuzz(const uint8_t* Data, size_t Size)
{
    if (Size < 24) return false;
    const uint64_t width = BigEndian32(Data + 16), height = BigEndian32(Data + 20);
    const uint64_t bytes = width * 4 * height + height * 8 + width * 32;
    return bytes > (uint64_t(1) << 20) && bytes <= TDibImage::MaxPixelMemory;
}

uint32_t Mix(uint32_t x, uint32_t y, uint32_t c)
{
    uint32_t v = x * 2654435761u ^ y * 40503u ^ c * 97u;
    return v ^ (v >> 13);
}

void MakeSeeds(const std::string& Dir)
{
    std::filesystem::create_directories(Dir);
    int count = 0;
    auto put = [&](const std::vector<uint8_t>& bytes) {
        fuzzseeds::Write(Dir, "png" + std::to_string(count++), bytes);
    };
    struct TKind {
        uint8_t type, depth;
        bool trns;
    };
    const TKind kinds[] = {{0, 1, false}, {0, 2, true},  {0, 4, false},  {0, 8, true},
                           {0, 16, true}, {4, 8, false}, {4, 16, false}, {2, 8, true},
                           {2, 16, true}, {6, 8, false}, {6, 16, false}, {3, 1, true},
                           {3, 2, false}, {3, 4, true},  {3, 8, true}};
    for (bool interlaced : {false, true})
        for (const TKind& k : kinds) {
            TPngPicture p;
            p.Width = 9;
            p.Height = 7;
            p.ColorType = k.type;
            p.BitDepth = k.depth;
            p.Interlaced = interlaced;
            const uint32_t top = (1u << k.depth) - 1;
            if (k.type == 3) {
                for (uint32_t i = 0; i <= top; ++i)
                    p.Palette.push_back({uint8_t(Mix(i, 1, 0)), uint8_t(Mix(i, 2, 0)), uint8_t(i)});
                if (k.trns) p.PaletteAlpha.assign((top + 2) / 2, 128);
            } else if (k.trns) {
                p.HasKey = true;
                p.Key = {uint16_t(1 & top), uint16_t(2 & top), uint16_t(3 & top)};
            }
            for (uint32_t y = 0; y < p.Height; ++y)
                for (uint32_t x = 0; x < p.Width; ++x)
                    for (unsigned c = 0; c < p.Channels(); ++c)
                        p.Samples.push_back(uint16_t(Mix(x, y, c) & top));
            put(EncodePng(p));
        }
    // Metadata the reader reads and passes over: text, compressed text, a profile.
    TPngPicture p;
    p.Width = 5;
    p.Height = 3;
    p.Samples.assign(5 * 3 * 4, 200);
    std::vector<TPngChunk> chunks = SplitPngChunks(EncodePng(p));
    const std::vector<uint8_t> packed = ZlibWithZeros({'h', 'i'}, 100);
    std::vector<uint8_t> text = {'T', 'i', 't', 'l', 'e', 0, 'l', 'o', 'g', 'o'};
    std::vector<uint8_t> ztxt = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    ztxt.insert(ztxt.end(), packed.begin(), packed.end());
    std::vector<uint8_t> iccp = {'i', 'c', 'c', 0, 0};
    iccp.insert(iccp.end(), packed.begin(), packed.end());
    chunks.insert(chunks.begin() + 1,
                  {TPngChunk{"iCCP", iccp}, TPngChunk{"tEXt", text}, TPngChunk{"zTXt", ztxt}});
    put(JoinPngChunks(chunks));
}

}  // namespace

QUORVIA_SEEDS(MakeSeeds(dir))

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (TooBigToFuzz(Data, Size)) return 0;
    TDibImage loaded;
    try {
        LoadPngData(Data, Size, loaded);
    } catch (const EPngError&) {
        return 0;
    }

    // The logo step's work on it, every choice taken from the input's bytes.
    uint32_t pick = 0;
    for (size_t i = 0; i < Size; ++i) pick = pick * 31 + Data[i];
    if (uint64_t(loaded.Width()) * uint64_t(loaded.AbsHeight) > (uint64_t(1) << 16)) return 0;
    const uint8_t* first = loaded.Rows8(0);
    TDibImage logo, scaled, picture;
    MakeAlphaLogo(loaded, pick & 1, MakePixel24(first[2], first[1], first[0]), logo);
    ResizeAlpha(logo, int32_t(1 + (pick >> 1) % 64), int32_t(1 + (pick >> 7) % 64), scaled);
    const TAlphaStamp stamp(scaled, LevelOfAlphaIndex(int32_t((pick >> 13) % 21)));
    picture.Allocate(48, 40, 24);
    const TLogoPlace place =
        PlaceLogo(int32_t((pick >> 18) % 4), (pick >> 20) & 1, int32_t((pick >> 21) % 9), 48, 40,
                  stamp.Width(), stamp.Height());
    if (place.Fits) StampAlphaImage(picture, stamp, place.X, place.Y);
    return 0;
}
