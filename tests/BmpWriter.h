// Builds Windows bitmap files byte by byte, for the reader's tests and the fuzz
// target's seed corpus. Every field can be set to a value no writer would choose.
#pragma once

#include <cstdint>
#include <vector>

#include "image/DibImage.h"

struct TBmpFile {
    uint32_t HeaderSize = 40;  // 12, 40, 108, 124, or anything else
    int32_t Width = 0;
    int32_t Height = 0;  // a 12-byte header keeps the low 16 bits
    uint16_t Bpp = 24;
    uint32_t Compression = BI_RGB;
    uint32_t ColorsUsed = 0;
    std::vector<TRgbQuad> Palette;  // three bytes an entry after a 12-byte header
    // Red, green, blue masks: written after a 40-byte header, inside a longer one
    // (which also holds a fourth, the alpha mask).
    std::vector<uint32_t> Masks;
    std::vector<uint8_t> Pixels;  // plain rows or run-length codes
    int64_t PixelOffset = -1;     // -1: right after headers, masks and palette
    int64_t FileSizeField = -1;   // -1: the real size

    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> out;
        auto put16 = [&out](uint32_t v) {
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
        };
        auto put32 = [&put16](uint32_t v) {
            put16(v & 0xFFFF);
            put16(v >> 16);
        };
        out.push_back('B');
        out.push_back('M');
        put32(0);  // file size, set below
        put32(0);
        put32(0);  // pixel offset, set below
        put32(HeaderSize);
        if (HeaderSize == 12) {
            put16(uint32_t(Width) & 0xFFFF);
            put16(uint32_t(Height) & 0xFFFF);
            put16(1);
            put16(Bpp);
        } else {
            put32(uint32_t(Width));
            put32(uint32_t(Height));
            put16(1);
            put16(Bpp);
            put32(Compression);
            put32(0);
            put32(2835);
            put32(2835);
            put32(ColorsUsed);
            put32(0);
            if (HeaderSize > 40) {
                for (size_t i = 0; i < 4; ++i) put32(i < Masks.size() ? Masks[i] : 0);
                while (out.size() < 14 + size_t(HeaderSize)) out.push_back(0);
            } else {
                for (uint32_t m : Masks) put32(m);
            }
        }
        for (const TRgbQuad& c : Palette) {
            out.push_back(c.rgbBlue);
            out.push_back(c.rgbGreen);
            out.push_back(c.rgbRed);
            if (HeaderSize != 12) out.push_back(c.rgbReserved);
        }
        const size_t offset = PixelOffset < 0 ? out.size() : size_t(PixelOffset);
        if (out.size() < offset) out.resize(offset, 0);
        out.resize(offset);
        out.insert(out.end(), Pixels.begin(), Pixels.end());
        const uint32_t size = FileSizeField < 0 ? uint32_t(out.size()) : uint32_t(FileSizeField);
        for (int i = 0; i < 4; ++i) {
            out[2 + i] = uint8_t(size >> (8 * i));
            out[10 + i] = uint8_t(uint32_t(offset) >> (8 * i));
        }
        return out;
    }
};

// Plain pixel rows of a file of the given depth, each padded to four bytes; the
// value of pixel x in file row y (an index, or a 16/24/32-bit little-endian unit)
// is Value(x, y).
template <typename TValue>
std::vector<uint8_t> BmpRows(int32_t Width, int32_t Rows, int Bpp, TValue Value)
{
    const size_t stride = ((size_t(Width) * Bpp + 31) / 32) * 4;
    std::vector<uint8_t> out(stride * size_t(Rows), 0);
    for (int32_t y = 0; y < Rows; ++y) {
        uint8_t* row = out.data() + stride * size_t(y);
        for (int32_t x = 0; x < Width; ++x) {
            const uint32_t v = uint32_t(Value(x, y));
            if (Bpp < 8) {
                const int perByte = 8 / Bpp;
                const int shift = 8 - Bpp * (x % perByte + 1);
                row[x / perByte] = uint8_t(row[x / perByte] | ((v & ((1u << Bpp) - 1)) << shift));
            } else {
                for (int k = 0; k < Bpp / 8; ++k)
                    row[size_t(x) * (Bpp / 8) + k] = uint8_t(v >> (8 * k));
            }
        }
    }
    return out;
}

// A palette of Count entries that are all different and not all grey.
inline std::vector<TRgbQuad> BmpTestPalette(int Count)
{
    std::vector<TRgbQuad> p;
    for (int i = 0; i < Count; ++i)
        p.push_back(TRgbQuad{uint8_t(i * 37 + 11), uint8_t(255 - i * 13), uint8_t(i * 101 + 3), 0});
    return p;
}
