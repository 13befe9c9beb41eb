// Builds PNG files for the PNG reader's tests and the fuzz target's seeds: libspng's
// encoder writes the pictures (any colour type, depth, palette, tRNS, interlacing),
// and chunk edits on the encoded bytes make the damaged and hostile ones (a chunk
// added, changed or dropped, a checksum spoilt, a file cut short).
#pragma once

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// A picture by its samples: Samples holds Width * Channels() values a row, top row
// first, each in 0 .. 2^BitDepth - 1 (palette indices for colour type 3).
struct TPngPicture {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint8_t ColorType = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    uint8_t BitDepth = 8;
    bool Interlaced = false;
    std::vector<uint16_t> Samples;
    std::vector<std::array<uint8_t, 3>> Palette;  // RGB entries for colour type 3
    std::vector<uint8_t> PaletteAlpha;            // tRNS for a palette, may be shorter
    bool HasKey = false;                          // tRNS for grey (Key[0]) or RGB
    std::array<uint16_t, 3> Key{};

    unsigned Channels() const
    {
        switch (ColorType) {
            case 2:
                return 3;
            case 4:
                return 2;
            case 6:
                return 4;
            default:
                return 1;
        }
    }
};

// The samples packed as PNG rows without filter bytes (libspng's SPNG_FMT_PNG:
// sub-byte samples first in the high bits, 16-bit samples in host order).
inline std::vector<uint8_t> PackPngRows(const TPngPicture& p)
{
    const size_t perRow = size_t(p.Width) * p.Channels();
    const size_t rowBytes = (perRow * p.BitDepth + 7) / 8;
    std::vector<uint8_t> out(rowBytes * p.Height, 0);
    for (uint32_t y = 0; y < p.Height; ++y) {
        uint8_t* row = out.data() + y * rowBytes;
        for (size_t i = 0; i < perRow; ++i) {
            const uint16_t v = p.Samples[y * perRow + i];
            if (p.BitDepth == 16) {
                std::memcpy(row + 2 * i, &v, 2);
            } else if (p.BitDepth == 8) {
                row[i] = uint8_t(v);
            } else {
                const size_t bit = i * p.BitDepth;
                row[bit / 8] |= uint8_t(v << (8 - p.BitDepth - bit % 8));
            }
        }
    }
    return out;
}

inline std::vector<uint8_t> EncodePng(const TPngPicture& p)
{
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (!ctx) throw std::runtime_error("spng_ctx_new failed");
    auto fail = [ctx](const char* what, int error) {
        spng_ctx_free(ctx);
        throw std::runtime_error(std::string(what) + ": " + spng_strerror(error));
    };
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{p.Width, p.Height, p.BitDepth, p.ColorType, 0, 0, uint8_t(p.Interlaced)};
    if (int e = spng_set_ihdr(ctx, &ihdr)) fail("IHDR", e);
    if (!p.Palette.empty()) {
        spng_plte plte{};
        plte.n_entries = uint32_t(p.Palette.size());
        for (size_t i = 0; i < p.Palette.size(); ++i)
            plte.entries[i] =
                spng_plte_entry{p.Palette[i][0], p.Palette[i][1], p.Palette[i][2], 255};
        if (int e = spng_set_plte(ctx, &plte)) fail("PLTE", e);
    }
    if (!p.PaletteAlpha.empty() || p.HasKey) {
        spng_trns trns{};
        trns.gray = p.Key[0];
        trns.red = p.Key[0];
        trns.green = p.Key[1];
        trns.blue = p.Key[2];
        trns.n_type3_entries = uint32_t(p.PaletteAlpha.size());
        for (size_t i = 0; i < p.PaletteAlpha.size(); ++i) trns.type3_alpha[i] = p.PaletteAlpha[i];
        if (int e = spng_set_trns(ctx, &trns)) fail("tRNS", e);
    }
    std::vector<uint8_t> rows = PackPngRows(p);
    if (int e =
            spng_encode_image(ctx, rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE))
        fail("encode", e);
    size_t size = 0;
    int error = 0;
    void* buffer = spng_get_png_buffer(ctx, &size, &error);
    spng_ctx_free(ctx);
    if (!buffer) throw std::runtime_error(std::string("PNG buffer: ") + spng_strerror(error));
    std::vector<uint8_t> file(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    std::free(buffer);
    return file;
}

// One chunk of a PNG file; Crc is computed when the file is put together unless
// SpoilCrc asks for a wrong one.
struct TPngChunk {
    std::string Type;
    std::vector<uint8_t> Data;
    bool SpoilCrc = false;
    int64_t LengthField = -1;  // -1: the real length
};

inline std::vector<TPngChunk> SplitPngChunks(const std::vector<uint8_t>& file)
{
    std::vector<TPngChunk> chunks;
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const uint32_t length = uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 |
                                uint32_t(file[at + 2]) << 8 | file[at + 3];
        TPngChunk c;
        c.Type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
        c.Data.assign(file.begin() + long(at + 8), file.begin() + long(at + 8 + length));
        chunks.push_back(c);
        at += 12 + length;
    }
    return chunks;
}

inline void PutPngChunk(std::vector<uint8_t>& out, const TPngChunk& c)
{
    const uint32_t length = c.LengthField < 0 ? uint32_t(c.Data.size()) : uint32_t(c.LengthField);
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(length >> s));
    const size_t typeAt = out.size();
    out.insert(out.end(), c.Type.begin(), c.Type.end());
    out.insert(out.end(), c.Data.begin(), c.Data.end());
    uLong crc = crc32(0, &out[typeAt], uInt(out.size() - typeAt));
    if (c.SpoilCrc) crc ^= 1;
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(crc >> s));
}

inline std::vector<uint8_t> JoinPngChunks(const std::vector<TPngChunk>& chunks)
{
    std::vector<uint8_t> out = {137, 80, 78, 71, 13, 10, 26, 10};
    for (const TPngChunk& c : chunks) PutPngChunk(out, c);
    return out;
}

// Header data for a picture of any size, as no encoder would write it.
inline std::vector<uint8_t> PngHeaderData(uint32_t width, uint32_t height, uint8_t depth,
                                          uint8_t colorType, uint8_t interlace = 0)
{
    std::vector<uint8_t> d;
    for (uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8) d.push_back(uint8_t(v >> s));
    d.insert(d.end(), {depth, colorType, 0, 0, interlace});
    return d;
}

// A zlib stream of Prefix followed by Zeros zero bytes, compressed as far as zlib
// goes (about a thousand to one), without ever holding the zeros.
inline std::vector<uint8_t> ZlibWithZeros(const std::vector<uint8_t>& prefix, uint64_t zeros)
{
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit failed");
    std::vector<uint8_t> out;
    std::vector<uint8_t> block(1 << 16, 0), buffer(1 << 16);
    auto feed = [&](const uint8_t* data, size_t size, int flush) {
        z.next_in = const_cast<uint8_t*>(data);
        z.avail_in = uInt(size);
        do {
            z.next_out = buffer.data();
            z.avail_out = uInt(buffer.size());
            deflate(&z, flush);
            out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    feed(prefix.data(), prefix.size(), Z_NO_FLUSH);
    while (zeros > 0) {
        const size_t n = size_t(std::min<uint64_t>(zeros, block.size()));
        feed(block.data(), n, Z_NO_FLUSH);
        zeros -= n;
    }
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return out;
}
