// Depth conversion: a new image of the wanted depth is filled from the old one row
// by row (row i from row i, so the row order is kept) and then takes its place.
// Whole source bytes and 16-bit values go through lookup tables built per call.
// No converter reads past a source row's own bytes or writes a destination's gap.
#include "image/DibConvert.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "16- and 32-bit pixels are read as native integers, which must be little-endian"
#endif

namespace {

bool IsDepth(int32_t Bpp)
{
    return Bpp == 1 || Bpp == 4 || Bpp == 8 || Bpp == 16 || Bpp == 24 || Bpp == 32;
}

// Channel positions come from bit-field masks and may reach 32 or beyond.
inline uint32_t ShiftRight(uint32_t v, unsigned s)
{
    return s >= 32 ? 0 : v >> s;
}
inline uint32_t ShiftLeft(uint32_t v, unsigned s)
{
    return s >= 32 ? 0 : v << s;
}

void CheckPair(const TDibImage& Source, const TDibImage& Dest, int SourceBpp, int DestBpp)
{
    if (Source.Bpp() != SourceBpp || Dest.Bpp() != DestBpp)
        throw std::invalid_argument("Converter given images of depths " +
                                    std::to_string(Source.Bpp()) + " and " +
                                    std::to_string(Dest.Bpp()));
    if (Source.Width() != Dest.Width() || Source.AbsHeight != Dest.AbsHeight)
        throw std::invalid_argument("Converter given images of different sizes");
}

bool HasPixels(const TDibImage& Image)
{
    return Image.Width() > 0 && Image.AbsHeight > 0 && Image.Bits;
}

TPixel24 EntryColor(const TRgbQuad& c)
{
    return TPixel24{c.rgbBlue, c.rgbGreen, c.rgbRed};
}
TRgbQuad ColorEntry(TPixel24 p)
{
    return TRgbQuad{p.Blue, p.Green, p.Red, 0};
}
uint32_t ColorKey(TPixel24 p)
{
    return uint32_t(p.Blue) | (uint32_t(p.Green) << 8) | (uint32_t(p.Red) << 16);
}

// Widening of a 16- or 32-bit value's channels by filling the freed low bits with
// ones: a 5-bit 0 becomes 7, 31 becomes 255. Deliberately not the bit replication
// of ReadPixel, which maps 0 to 0.
class TOnesFill {
public:
    explicit TOnesFill(const TDibImage& Source)
        : blue_(Channel(0, Source.BlueShr)),
          green_(Channel(Source.GreenShl, Source.GreenShr)),
          red_(Channel(Source.RedShl, Source.RedShr))
    {
    }
    TPixel24 operator()(uint32_t v) const
    {
        return TPixel24{Widen(v, blue_), Widen(v, green_), Widen(v, red_)};
    }

private:
    struct TChannel {
        unsigned Position, Shr;
        uint32_t Keep;  // the lowest 8 - Shr bits
        uint8_t Fill;   // Shr ones
    };
    static TChannel Channel(unsigned Position, unsigned Shr)
    {
        return TChannel{Position, Shr, (uint32_t(1) << (8 - Shr)) - 1, uint8_t((1u << Shr) - 1)};
    }
    static uint8_t Widen(uint32_t v, const TChannel& c)
    {
        return uint8_t(((ShiftRight(v, c.Position) & c.Keep) << c.Shr) | c.Fill);
    }
    TChannel blue_, green_, red_;
};

// The colour ReadPixel gives a 16-bit value: each channel widened by repeating its bits.
TPixel24 ReplicatedColor(const TDibImage& Source, uint32_t v)
{
    return TPixel24{
        TDibImage::ExpandChannel(v & Source.BlueMask(), Source.BlueBits),
        TDibImage::ExpandChannel(ShiftRight(v & Source.GreenMask(), Source.GreenShl),
                                 Source.GreenBits),
        TDibImage::ExpandChannel(ShiftRight(v & Source.RedMask(), Source.RedShl), Source.RedBits)};
}

// Places 8-bit channels into a 16- or 32-bit destination layout: each channel cut
// to its width and shifted to its position, one table per channel.
class TPacker {
public:
    explicit TPacker(const TDibImage& Dest)
    {
        for (uint32_t c = 0; c < 256; ++c) {
            blue_[c] = c >> Dest.BlueShr;
            green_[c] = ShiftLeft(c >> Dest.GreenShr, Dest.GreenShl);
            red_[c] = ShiftLeft(c >> Dest.RedShr, Dest.RedShl);
        }
    }
    uint32_t operator()(TPixel24 p) const { return blue_[p.Blue] | green_[p.Green] | red_[p.Red]; }

private:
    uint32_t blue_[256], green_[256], red_[256];
};

bool IsEightEightEight(const TDibImage& Image)
{
    return Image.BlueBits == 8 && Image.GreenBits == 8 && Image.RedBits == 8;
}

// The colours of a 24- or 32-bit source, pixel by pixel. A 32-bit pixel's colour
// is what Convert32To24 makes of it: bytes 0 to 2 in the 8-8-8 layout, the
// widened channels in any other.
class TColorReader {
public:
    explicit TColorReader(const TDibImage& Source)
        : depth_(Source.Bpp()), plain_(IsEightEightEight(Source)), widen_(Source)
    {
    }
    TPixel24 operator()(const uint8_t* Row, int32_t x) const
    {
        if (depth_ == 24) return reinterpret_cast<const TPixel24*>(Row)[x];
        const uint8_t* px = Row + 4 * size_t(x);
        if (plain_) return TPixel24{px[0], px[1], px[2]};
        return widen_(reinterpret_cast<const uint32_t*>(Row)[x]);
    }

private:
    int depth_;
    bool plain_;
    TOnesFill widen_;
};

// Indices of one row of a 1-, 4- or 8-bit image, unpacked to a byte each.
void UnpackIndices(const uint8_t* Row, int32_t Width, int Bpp, uint8_t* Out)
{
    switch (Bpp) {
        case 1:
            for (int32_t x = 0; x < Width; ++x) Out[x] = (Row[x >> 3] >> (7 - (x & 7))) & 1;
            break;
        case 4:
            for (int32_t x = 0; x < Width; ++x)
                Out[x] = (x & 1) ? (Row[x >> 1] & 0x0F) : (Row[x >> 1] >> 4);
            break;
        default:
            std::memcpy(Out, Row, size_t(Width));
            break;
    }
}

// Packs a row of byte indices into a 1-, 4- or 8-bit row, each index cut to the
// depth's bits as WriteIndex does. The bits after the last pixel stay zero.
void PackIndices(const uint8_t* Indices, int32_t Width, int Bpp, uint8_t* Row)
{
    switch (Bpp) {
        case 1:
            for (int32_t x = 0; x < Width; x += 8) {
                uint8_t b = 0;
                const int32_t n = std::min(8, Width - x);
                for (int32_t k = 0; k < n; ++k) b = uint8_t(b | ((Indices[x + k] & 1) << (7 - k)));
                Row[x >> 3] = b;
            }
            break;
        case 4:
            for (int32_t x = 0; x < Width; x += 2) {
                uint8_t b = uint8_t((Indices[x] & 0x0F) << 4);
                if (x + 1 < Width) b = uint8_t(b | (Indices[x + 1] & 0x0F));
                Row[x >> 1] = b;
            }
            break;
        default:
            std::memcpy(Row, Indices, size_t(Width));
            break;
    }
}

void CopyEntries(const TDibImage& Source, TDibImage& Dest, int Count)
{
    std::copy(Source.Colors, Source.Colors + Count, Dest.Colors);
}

// 1, 4, 8 to 1, 4, 8: indices carried over (cut to the destination's bits), with
// as many colour entries as the smaller depth has.
void ConvertIndexToIndex(const TDibImage& Source, TDibImage& Dest)
{
    const int entries = 1 << std::min(Source.Bpp(), Dest.Bpp());
    CopyEntries(Source, Dest, entries);
    if (HasPixels(Source)) {
        std::vector<uint8_t> line(size_t(Source.Width()));
        for (int32_t i = 0; i < Source.AbsHeight; ++i) {
            UnpackIndices(Source.Rows8(i), Source.Width(), Source.Bpp(), line.data());
            PackIndices(line.data(), Source.Width(), Dest.Bpp(), Dest.Rows8(i));
        }
    }
    Dest.UpdateColorTable();
}

// 1, 4, 8 to 16, 32: the palette packed into the destination layout; whole source
// bytes (eight or two pixels) through one table entry each.
template <typename TUnit>
void ConvertIndexToPacked(const TDibImage& Source, TDibImage& Dest)
{
    if (!HasPixels(Source)) return;
    const int bpp = Source.Bpp();
    const int perByte = 8 / bpp;
    const TPacker pack(Dest);
    TUnit entry[256];
    for (int i = 0; i < (1 << bpp); ++i) entry[i] = TUnit(pack(EntryColor(Source.Colors[i])));

    std::vector<TUnit> table(size_t(256) * perByte);
    for (int b = 0; b < 256; ++b)
        for (int k = 0; k < perByte; ++k)
            table[size_t(b) * perByte + k] = entry[(b >> (8 - bpp * (k + 1))) & ((1 << bpp) - 1)];

    const int32_t width = Source.Width();
    const int32_t whole = width / perByte, rest = width % perByte;
    for (int32_t i = 0; i < Source.AbsHeight; ++i) {
        const uint8_t* src = Source.Rows8(i);
        TUnit* dst = reinterpret_cast<TUnit*>(Dest.Rows8(i));
        for (int32_t j = 0; j < whole; ++j, dst += perByte)
            std::memcpy(dst, &table[size_t(src[j]) * perByte], perByte * sizeof(TUnit));
        if (rest) std::memcpy(dst, &table[size_t(src[whole]) * perByte], rest * sizeof(TUnit));
    }
}

// Open-addressing map from a colour (or 16-bit value) key to its palette index,
// filled in scan order until the palette is full.
class TFirstColors {
public:
    explicit TFirstColors(int Limit) : limit_(Limit)
    {
        std::fill(std::begin(keys_), std::end(keys_), Empty);
    }
    // The index of Key, adding it while there is room; -1 for a new key when full.
    int IndexOf(uint32_t Key)
    {
        if (Key == lastKey_) return lastIndex_;
        size_t slot = (Key * 2654435761u) >> (32 - SlotBits);
        while (keys_[slot] != Empty && keys_[slot] != Key) slot = (slot + 1) & (Slots - 1);
        int index;
        if (keys_[slot] == Key) {
            index = indices_[slot];
        } else if (count_ < limit_) {
            keys_[slot] = Key;
            indices_[slot] = uint8_t(count_);
            index = count_++;
        } else {
            return -1;  // not remembered: it stays new
        }
        lastKey_ = Key;
        lastIndex_ = index;
        return index;
    }

private:
    static constexpr int SlotBits = 10;  // four slots per possible entry
    static constexpr size_t Slots = size_t(1) << SlotBits;
    static constexpr uint32_t Empty = 0xFFFFFFFFu;  // no 24-bit colour or 16-bit value
    uint32_t keys_[Slots];
    uint8_t indices_[Slots] = {};
    int limit_;
    int count_ = 0;
    uint32_t lastKey_ = Empty;
    int lastIndex_ = 0;
};

// 16, 24, 32 to 4 and 24, 32 to 8: the first distinct colours in scan order become
// the palette. A later new colour takes the nearest entry for 4 bits, index 0 for 8.
template <class TColorAt>
void ConvertColorsToIndex(const TDibImage& Source, TDibImage& Dest, TColorAt ColorAt)
{
    const int limit = 1 << Dest.Bpp();
    if (HasPixels(Source)) {
        TFirstColors first(limit);
        int found = 0;
        std::vector<uint8_t> line(size_t(Source.Width()));
        for (int32_t i = 0; i < Source.AbsHeight; ++i) {
            const uint8_t* src = Source.Rows8(i);
            for (int32_t x = 0; x < Source.Width(); ++x) {
                const TPixel24 c = ColorAt(src, x);
                int index = first.IndexOf(ColorKey(c));
                if (index == found && found < limit) Dest.Colors[found++] = ColorEntry(c);
                if (index < 0)
                    index = Dest.Bpp() == 4 ? TDibImage::NearestColor(Dest.Colors, 15, c) : 0;
                line[size_t(x)] = uint8_t(index);
            }
            PackIndices(line.data(), Source.Width(), Dest.Bpp(), Dest.Rows8(i));
        }
    }
    Dest.UpdateColorTable();
}

// 24, 32 to 1: the first pixel's colour is entry 0, the first other colour in scan
// order entry 1; only pixels of entry 1's colour get a set bit.
void ConvertColorsToOneBit(const TDibImage& Source, TDibImage& Dest)
{
    if (HasPixels(Source)) {
        const TColorReader colorAt(Source);
        const TPixel24 first = colorAt(Source.Rows8(0), 0);
        Dest.Colors[0] = ColorEntry(first);
        bool haveSecond = false;
        TPixel24 second{0, 0, 0};
        std::vector<uint8_t> line(size_t(Source.Width()));
        for (int32_t i = 0; i < Source.AbsHeight; ++i) {
            const uint8_t* src = Source.Rows8(i);
            for (int32_t x = 0; x < Source.Width(); ++x) {
                const TPixel24 c = colorAt(src, x);
                if (!haveSecond && c != first) {
                    second = c;
                    haveSecond = true;
                    Dest.Colors[1] = ColorEntry(c);
                }
                line[size_t(x)] = haveSecond && c == second;
            }
            PackIndices(line.data(), Source.Width(), 1, Dest.Rows8(i));
        }
    }
    Dest.UpdateColorTable();
}

// 16 to 8: the first 256 distinct values in scan order become the palette, their
// colours widened with ones; later new values get index 255.
void Convert16To8(const TDibImage& Source, TDibImage& Dest)
{
    if (HasPixels(Source)) {
        const TOnesFill widen(Source);
        std::vector<int16_t> indexOf(65536, -1);
        int found = 0;
        for (int32_t i = 0; i < Source.AbsHeight; ++i) {
            const uint16_t* src = Source.Rows16(i);
            uint8_t* dst = Dest.Rows8(i);
            for (int32_t x = 0; x < Source.Width(); ++x) {
                int16_t& index = indexOf[src[x]];
                if (index < 0 && found < 256) {
                    Dest.Colors[found] = ColorEntry(widen(src[x]));
                    index = int16_t(found++);
                }
                dst[x] = index < 0 ? 255 : uint8_t(index);
            }
        }
    }
    Dest.UpdateColorTable();
}

void Convert16To4(const TDibImage& Source, TDibImage& Dest)
{
    std::vector<TPixel24> color(65536);
    for (uint32_t v = 0; v < 65536; ++v) color[v] = ReplicatedColor(Source, v);
    ConvertColorsToIndex(Source, Dest, [&color](const uint8_t* Row, int32_t x) {
        return color[reinterpret_cast<const uint16_t*>(Row)[x]];
    });
}

// 16 to 1 has no rule that makes pixels: the destination keeps its zero pixels.
void Convert16To1(const TDibImage&, TDibImage& Dest)
{
    Dest.UpdateColorTable();
}

// 16 to 32 through a table of every value: channels widened with ones, then placed
// in the destination layout; the value 0 stays 0.
void Convert16To32(const TDibImage& Source, TDibImage& Dest)
{
    if (!HasPixels(Source)) return;
    const TOnesFill widen(Source);
    const TPacker pack(Dest);
    std::vector<uint32_t> table(65536);
    for (uint32_t v = 1; v < 65536; ++v) table[v] = pack(widen(v));
    for (int32_t i = 0; i < Source.AbsHeight; ++i) {
        const uint16_t* src = Source.Rows16(i);
        uint32_t* dst = Dest.Rows32(i);
        for (int32_t x = 0; x < Source.Width(); ++x) dst[x] = table[src[x]];
    }
}

// 24, 32 to 16 and 24 to 32: each pixel's colour placed in the destination layout.
template <typename TUnit>
void ConvertColorsToPacked(const TDibImage& Source, TDibImage& Dest)
{
    if (!HasPixels(Source)) return;
    const TColorReader colorAt(Source);
    const TPacker pack(Dest);
    for (int32_t i = 0; i < Source.AbsHeight; ++i) {
        const uint8_t* src = Source.Rows8(i);
        TUnit* dst = reinterpret_cast<TUnit*>(Dest.Rows8(i));
        for (int32_t x = 0; x < Source.Width(); ++x) dst[x] = TUnit(pack(colorAt(src, x)));
    }
}

void Convert24To32(const TDibImage& Source, TDibImage& Dest)
{
    if (!IsEightEightEight(Dest)) return ConvertColorsToPacked<uint32_t>(Source, Dest);
    if (!HasPixels(Source)) return;
    for (int32_t i = 0; i < Source.AbsHeight; ++i) {
        const uint8_t* src = Source.Rows8(i);
        uint8_t* dst = Dest.Rows8(i);
        for (int32_t x = 0; x < Source.Width(); ++x, src += 3, dst += 4) std::memcpy(dst, src, 3);
    }
}

}  // namespace

void Convert1To24(const TDibImage& Source, TDibImage& Dest)
{
    CheckPair(Source, Dest, 1, 24);
    if (!HasPixels(Source)) return;
    // Eight pixels (24 bytes) for every byte value, leftmost pixel from bit 7.
    std::vector<TPixel24> table(size_t(256) * 8);
    const TPixel24 colors[2] = {EntryColor(Source.Colors[0]), EntryColor(Source.Colors[1])};
    for (int b = 0; b < 256; ++b)
        for (int k = 0; k < 8; ++k) table[size_t(b) * 8 + k] = colors[(b >> (7 - k)) & 1];

    const int32_t whole = Source.Width() / 8, rest = Source.Width() % 8;
    for (int32_t i = 0; i < Source.AbsHeight; ++i) {
        const uint8_t* src = Source.Rows8(i);
        TPixel24* dst = Dest.Rows24(i);
        for (int32_t j = 0; j < whole; ++j, dst += 8)
            std::memcpy(dst, &table[size_t(src[j]) * 8], 24);
        // The row's last byte holds the remaining pixels in its high bits.
        if (rest) std::memcpy(dst, &table[size_t(src[whole]) * 8], 3 * size_t(rest));
    }
}

void Convert4To24(const TDibImage& Source, TDibImage& Dest)
{
    CheckPair(Source, Dest, 4, 24);
    if (!HasPixels(Source)) return;
    std::vector<TPixel24> table(size_t(256) * 2);
    for (int b = 0; b < 256; ++b) {
        table[size_t(b) * 2] = EntryColor(Source.Colors[b >> 4]);
        table[size_t(b) * 2 + 1] = EntryColor(Source.Colors[b & 0x0F]);
    }
    const int32_t whole = Source.Width() / 2;
    const bool odd = Source.Width() & 1;
    for (int32_t i = 0; i < Source.AbsHeight; ++i) {
        const uint8_t* src = Source.Rows8(i);
        TPixel24* dst = Dest.Rows24(i);
        for (int32_t j = 0; j < whole; ++j, dst += 2)
            std::memcpy(dst, &table[size_t(src[j]) * 2], 6);
        if (odd) *dst = table[size_t(src[whole]) * 2];
    }
}

void Convert8To24(const TDibImage& Source, TDibImage& Dest)
{
    CheckPair(Source, Dest, 8, 24);
    if (!HasPixels(Source)) return;
    for (int32_t i = 0; i < Source.AbsHeight; ++i) {
        const uint8_t* src = Source.Rows8(i);
        TPixel24* dst = Dest.Rows24(i);
        for (int32_t x = 0; x < Source.Width(); ++x) dst[x] = EntryColor(Source.Colors[src[x]]);
    }
}

void Convert16To24(const TDibImage& Source, TDibImage& Dest)
{
    CheckPair(Source, Dest, 16, 24);
    if (!HasPixels(Source)) return;
    const TOnesFill widen(Source);
    std::vector<TPixel24> table(65536);
    for (uint32_t v = 0; v < 65536; ++v) table[v] = widen(v);
    for (int32_t i = 0; i < Source.AbsHeight; ++i) {
        const uint16_t* src = Source.Rows16(i);
        TPixel24* dst = Dest.Rows24(i);
        for (int32_t x = 0; x < Source.Width(); ++x) dst[x] = table[src[x]];
    }
}

void Convert32To24(const TDibImage& Source, TDibImage& Dest)
{
    CheckPair(Source, Dest, 32, 24);
    if (!HasPixels(Source)) return;
    if (IsEightEightEight(Source)) {
        for (int32_t i = 0; i < Source.AbsHeight; ++i) {
            const uint8_t* src = Source.Rows8(i);
            uint8_t* dst = Dest.Rows8(i);
            for (int32_t x = 0; x < Source.Width(); ++x, src += 4, dst += 3)
                std::memcpy(dst, src, 3);
        }
        return;
    }
    const TOnesFill widen(Source);
    for (int32_t i = 0; i < Source.AbsHeight; ++i) {
        const uint32_t* src = Source.Rows32(i);
        TPixel24* dst = Dest.Rows24(i);
        for (int32_t x = 0; x < Source.Width(); ++x) dst[x] = widen(src[x]);
    }
}

void ConvertPixels(const TDibImage& Source, TDibImage& Dest)
{
    const int from = Source.Bpp(), to = Dest.Bpp();
    if (!IsDepth(from) || !IsDepth(to)) return;  // no converter: Dest keeps its zeros
    CheckPair(Source, Dest, from, to);
    if (from == to) {
        if (Dest.SizeImage() > 0) std::memcpy(Dest.Bits, Source.Bits, Dest.SizeImage());
        return;
    }
    const bool fromIndex = from <= 8;
    switch (to) {
        case 1:
        case 4:
        case 8:
            if (fromIndex)
                ConvertIndexToIndex(Source, Dest);
            else if (to == 1 && from == 16)
                Convert16To1(Source, Dest);
            else if (to == 1)
                ConvertColorsToOneBit(Source, Dest);
            else if (from == 16)
                to == 4 ? Convert16To4(Source, Dest) : Convert16To8(Source, Dest);
            else
                ConvertColorsToIndex(Source, Dest, TColorReader(Source));
            break;
        case 16:
            if (fromIndex)
                ConvertIndexToPacked<uint16_t>(Source, Dest);
            else
                ConvertColorsToPacked<uint16_t>(Source, Dest);
            break;
        case 24:
            switch (from) {
                case 1:
                    Convert1To24(Source, Dest);
                    break;
                case 4:
                    Convert4To24(Source, Dest);
                    break;
                case 8:
                    Convert8To24(Source, Dest);
                    break;
                case 16:
                    Convert16To24(Source, Dest);
                    break;
                default:
                    Convert32To24(Source, Dest);
                    break;
            }
            break;
        default:  // 32
            if (fromIndex)
                ConvertIndexToPacked<uint32_t>(Source, Dest);
            else if (from == 16)
                Convert16To32(Source, Dest);
            else
                Convert24To32(Source, Dest);
            break;
    }
}

void ConvertToDepth(TDibImage& Image, int32_t NewBpp)
{
    if (NewBpp == Image.Bpp()) return;
    if (!IsDepth(NewBpp))
        throw EDibAllocError("Unsupported bits per pixel " + std::to_string(NewBpp));
    auto temp = std::make_unique<TDibImage>();
    temp->Allocate(Image.Width(), Image.Height(), uint8_t(NewBpp));
    ConvertPixels(Image, *temp);
    Image.TakeOver(std::move(temp));
}
