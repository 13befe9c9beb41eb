// PNG pictures of every colour type, depth, transparency and interlacing, made by
// code, and the RGBA pixels the PNG rules give for them: shared by the reader's
// tests and the logo step's.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "PngWriter.h"
#include "image/DibImage.h"

using TRgba = std::array<uint8_t, 4>;

inline uint32_t Hash(uint32_t x, uint32_t y, uint32_t c)
{
    uint32_t v = x * 2654435761u ^ y * 40503u ^ c * 97u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    return v ^ (v >> 15);
}

enum class TTrns { None, Key, Palette };

struct TPngCase {
    std::string Name;
    uint8_t ColorType;
    uint8_t BitDepth;
    TTrns Trns;
    uint32_t Width, Height;
    bool Interlaced;
};

// Samples from a hash; with a key, every fifth pixel takes the key's colour so that
// the key is met, and a palette has fewer alpha entries than colours.
inline TPngPicture MakePicture(const TPngCase& c)
{
    TPngPicture p;
    p.Width = c.Width;
    p.Height = c.Height;
    p.ColorType = c.ColorType;
    p.BitDepth = c.BitDepth;
    p.Interlaced = c.Interlaced;
    const uint32_t top = (1u << c.BitDepth) - 1;
    const unsigned channels = p.Channels();
    if (c.ColorType == 3) {
        const uint32_t entries = c.BitDepth == 8 ? 200 : top + 1;
        for (uint32_t i = 0; i < entries; ++i)
            p.Palette.push_back(
                {uint8_t(Hash(i, 1, 0)), uint8_t(Hash(i, 2, 0)), uint8_t(Hash(i, 3, 0))});
        if (c.Trns == TTrns::Palette)
            for (uint32_t i = 0; i < (entries + 1) / 2; ++i)
                p.PaletteAlpha.push_back(uint8_t(Hash(i, 4, 0)));
    }
    if (c.Trns == TTrns::Key) {
        p.HasKey = true;
        for (unsigned k = 0; k < 3; ++k) p.Key[k] = uint16_t(Hash(7, 7, k) & top);
    }
    for (uint32_t y = 0; y < c.Height; ++y)
        for (uint32_t x = 0; x < c.Width; ++x)
            for (unsigned k = 0; k < channels; ++k) {
                uint32_t v = Hash(x, y, k) & top;
                if (c.ColorType == 3) v %= uint32_t(p.Palette.size());
                if (p.HasKey && (x + y * c.Width) % 5 == 0) v = p.Key[k];
                p.Samples.push_back(uint16_t(v));
            }
    return p;
}

// A sample at the picture's depth to 8 bits: widened by repeating its bits (an
// exact multiplication), or a 16-bit one to the nearest 8-bit value.
inline uint8_t To8(uint32_t v, unsigned depth)
{
    if (depth == 16) return uint8_t(std::lround(v / 257.0));
    return uint8_t(v * 255 / ((1u << depth) - 1));
}

// The pixel at (x, y) as the PNG rules give it, in RGBA.
inline TRgba Expected(const TPngPicture& p, uint32_t x, uint32_t y)
{
    const unsigned n = p.Channels();
    const uint16_t* s = &p.Samples[(size_t(y) * p.Width + x) * n];
    const unsigned d = p.BitDepth;
    switch (p.ColorType) {
        case 0: {
            const uint8_t g = To8(s[0], d);
            return {g, g, g, uint8_t(p.HasKey && s[0] == p.Key[0] ? 0 : 255)};
        }
        case 2: {
            const bool keyed = p.HasKey && s[0] == p.Key[0] && s[1] == p.Key[1] && s[2] == p.Key[2];
            return {To8(s[0], d), To8(s[1], d), To8(s[2], d), uint8_t(keyed ? 0 : 255)};
        }
        case 3: {
            const auto& e = p.Palette[s[0]];
            return {e[0], e[1], e[2],
                    s[0] < p.PaletteAlpha.size() ? p.PaletteAlpha[s[0]] : uint8_t(255)};
        }
        case 4: {
            const uint8_t g = To8(s[0], d);
            return {g, g, g, To8(s[1], d)};
        }
        default:
            return {To8(s[0], d), To8(s[1], d), To8(s[2], d), To8(s[3], d)};
    }
}

// The pixel of a 32-bit image at picture position (x, y), in RGBA.
inline TRgba PixelAt(const TDibImage& image, int32_t x, int32_t y)
{
    const int32_t row = image.Height() > 0 ? image.AbsHeight - 1 - y : y;
    const uint8_t* p = image.Rows8(row) + size_t(x) * 4;
    return {p[2], p[1], p[0], p[3]};
}

inline std::vector<TPngCase> EveryKind()
{
    std::vector<TPngCase> cases;
    for (bool interlaced : {false, true}) {
        const std::string i = interlaced ? " interlaced" : "";
        auto add = [&](const std::string& name, uint8_t type, uint8_t depth, TTrns trns,
                       uint32_t w = 13, uint32_t h = 11) {
            cases.push_back(TPngCase{name + i, type, depth, trns, w, h, interlaced});
        };
        for (uint8_t d : {1, 2, 4, 8, 16}) add("grey " + std::to_string(d), 0, d, TTrns::None);
        for (uint8_t d : {2, 8, 16}) add("grey " + std::to_string(d) + " tRNS", 0, d, TTrns::Key);
        for (uint8_t d : {8, 16}) add("grey+alpha " + std::to_string(d), 4, d, TTrns::None);
        for (uint8_t d : {8, 16}) add("RGB " + std::to_string(d), 2, d, TTrns::None);
        for (uint8_t d : {8, 16}) add("RGB " + std::to_string(d) + " tRNS", 2, d, TTrns::Key);
        for (uint8_t d : {8, 16}) add("RGBA " + std::to_string(d), 6, d, TTrns::None);
        for (uint8_t d : {1, 2, 4, 8})
            add("palette " + std::to_string(d) + " tRNS", 3, d, TTrns::Palette);
        add("palette 8", 3, 8, TTrns::None);
        // Sizes where passes are empty or rows end inside a byte.
        add("RGBA 8 1x1", 6, 8, TTrns::None, 1, 1);
        add("palette 4 tRNS 3x9", 3, 4, TTrns::Palette, 3, 9);
        add("grey 1 17x2", 0, 1, TTrns::None, 17, 2);
    }
    return cases;
}
