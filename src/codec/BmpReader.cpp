// Windows bitmap files into TDibImage. A bitmap file is outside input: every size
// and offset it names is checked against the bytes really there and against the
// image's own memory before it is used, so a hostile file ends in an exception.
#include "codec/BmpReader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "image/DibConvert.h"
#include "io/FileSystem.h"

namespace {

uint16_t Get16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

constexpr size_t FileHeaderBytes = 14;
constexpr size_t CoreHeaderBytes = 12;
constexpr size_t InfoHeaderBytes = 40;
// Where the 40-byte header's colour table starts, which is also where the V4 and
// V5 headers keep their red, green and blue masks.
constexpr size_t MaskOffset = FileHeaderBytes + InfoHeaderBytes;

bool IsKnownDepth(uint32_t Bpp)
{
    return Bpp == 1 || Bpp == 4 || Bpp == 8 || Bpp == 16 || Bpp == 24 || Bpp == 32;
}

[[noreturn]] void Fail(const std::string& Why)
{
    throw EBmpError(Why);
}

void RequireHead(size_t HeadSize, size_t Needed)
{
    if (HeadSize < Needed)
        Fail("BMP file too short for its headers (" + std::to_string(HeadSize) + " of " +
             std::to_string(Needed) + " bytes)");
}

void CheckFormat(const TBitmapInfoHeader& h)
{
    if (!IsKnownDepth(h.biBitCount))
        Fail("Unsupported BMP bit count " + std::to_string(h.biBitCount));
    if (h.biCompression > BI_BITFIELDS)
        Fail("Unsupported BMP compression " + std::to_string(h.biCompression));
    if (h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4) {
        const unsigned needed = h.biCompression == BI_RLE8 ? 8 : 4;
        if (h.biBitCount != needed)
            Fail("BMP run-length compression " + std::to_string(h.biCompression) + " needs " +
                 std::to_string(needed) + " bits per pixel, not " + std::to_string(h.biBitCount));
        if (h.biHeight < 0) Fail("BMP run-length data in a top-down file");
    }
}

// The file on disk, or the same bytes in memory; LoadBmp reads either the same way.
class TMemorySource {
public:
    TMemorySource(const uint8_t* Data, size_t Size) : data_(Data), size_(Size) {}
    uint64_t Size() const { return size_; }
    void Seek(uint64_t Position) { pos_ = size_t(std::min<uint64_t>(Position, size_)); }
    size_t Read(void* Buffer, size_t Count)
    {
        const size_t n = std::min(Count, size_ - pos_);
        if (n) std::memcpy(Buffer, data_ + pos_, n);
        pos_ += n;
        return n;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Bit-field masks may put the channels anywhere in a pixel and make them wider
// than a byte, while the image keeps blue lowest, green and red above it, each at
// most 8 bits wide: the layout ReadPixel and the depth conversions read. So the
// image is made with the masks' widths, capped at 8, and each pixel is moved from
// the file's arrangement into that one; a channel wider than 8 bits keeps its top
// 8 bits. Masks already in the image's arrangement leave the pixels as read.
class TBitFieldMove {
public:
    // Takes the file's masks out of Info and leaves there masks of the capped
    // widths, from which the image builds its own layout.
    explicit TBitFieldMove(TBitmapInfo& Info)
    {
        for (int k = 0; k < 3; ++k) {
            std::memcpy(&fileMasks_[k], &Info.bmiColors[k], 4);
            const unsigned width = std::min<unsigned>(TDibImage::MaskWidth(fileMasks_[k]), 8);
            const uint32_t capped = (uint32_t(1) << width) - 1;
            std::memcpy(&Info.bmiColors[k], &capped, 4);
        }
    }

    // Moves the pixels of Image, made from that Info and read from the file.
    void Apply(TDibImage& Image) const
    {
        // No masks at all give the plain layout, whose pixels are taken as they are.
        if ((fileMasks_[0] | fileMasks_[1] | fileMasks_[2]) == 0) return;
        if (fileMasks_[0] == Image.RedMask() && fileMasks_[1] == Image.GreenMask() &&
            fileMasks_[2] == Image.BlueMask())
            return;
        const TField red = Field(fileMasks_[0], Image.RedShl);
        const TField green = Field(fileMasks_[1], Image.GreenShl);
        const TField blue = Field(fileMasks_[2], 0);
        const int32_t width = Image.Width();
        for (int32_t i = 0; i < Image.AbsHeight; ++i) {
            if (Image.Bpp() == 16) {
                // Channels that the capped widths place above bit 15 (only masks that
                // overlap or leave holes need that much) do not fit and are lost.
                uint16_t* row = Image.Rows16(i);
                for (int32_t x = 0; x < width; ++x)
                    row[x] = uint16_t(red.Move(row[x]) | green.Move(row[x]) | blue.Move(row[x]));
            } else {
                uint32_t* row = Image.Rows32(i);
                for (int32_t x = 0; x < width; ++x)
                    row[x] = red.Move(row[x]) | green.Move(row[x]) | blue.Move(row[x]);
            }
        }
    }

private:
    // One channel: its bits in the file's pixel, how far down they go (to bit 0,
    // and further by the bits a channel wider than 8 drops), and where the image
    // keeps them.
    struct TField {
        uint32_t Mask;
        unsigned Down, Up;
        uint32_t Move(uint32_t v) const { return ((v & Mask) >> Down) << Up; }
    };
    static TField Field(uint32_t Mask, unsigned To)
    {
        if (Mask == 0) return TField{0, 0, 0};
        const unsigned low = unsigned(__builtin_ctz(Mask));
        const unsigned width = TDibImage::MaskWidth(Mask);
        return TField{Mask, low + (width > 8 ? width - 8 : 0), To};
    }

    uint32_t fileMasks_[3];
};

inline void SetNibble(uint8_t* Row, int64_t Column, uint8_t Value)
{
    uint8_t& b = Row[Column >> 1];
    b = (Column & 1) ? uint8_t((b & 0xF0) | Value) : uint8_t((b & 0x0F) | (Value << 4));
}

// Run-length data decoded into the rows of an image, or of bands of rows one
// after another: the codes only ever move on (to the right, or up a row), so a
// band is complete once they leave it, and the next band goes on where they are.
class TRleDecoder {
public:
    TRleDecoder(const uint8_t* Data, size_t Size) : data_(Data), size_(Size) {}

    // Rows First.. of the picture into Rows (of the coding's depth, as many rows
    // as it has); the rows the codes skip keep what they hold.
    void Decode(TDibImage& Rows, int32_t First)
    {
        if (Rows.Bpp() == 8)
            Decode8(Rows, First);
        else
            Decode4(Rows, First);
    }

private:
    void Decode8(TDibImage& Image, int32_t First)
    {
        const int64_t width = Image.Width();
        const int64_t stop = int64_t(First) + Image.AbsHeight;
        const uint8_t* Data = data_;
        const size_t Size = size_;
        int64_t &x = x_, &y = y_;
        size_t& pos = pos_;
        if (ended_) return;
        while (y < stop && Size - pos >= 2) {
            const uint8_t count = Data[pos];
            const uint8_t value = Data[pos + 1];
            pos += 2;
            if (count > 0) {
                if (x < width)
                    std::memset(Image.Rows8(int32_t(y - First)) + x, value,
                                size_t(std::min<int64_t>(count, width - x)));
                x += count;
                continue;
            }
            switch (value) {
                case 0:  // end of line
                    ++y;
                    x = 0;
                    break;
                case 1:  // end of bitmap
                    ended_ = true;
                    return;
                case 2:  // delta
                    if (Size - pos < 2) {
                        ended_ = true;
                        return;
                    }
                    x += Data[pos];
                    y += Data[pos + 1];
                    pos += 2;
                    break;
                default: {  // absolute run, padded to a whole 16-bit word
                    const size_t n = value;
                    const size_t stored = (n + 1) & ~size_t(1);
                    if (Size - pos < stored) {
                        ended_ = true;
                        return;
                    }
                    if (x < width)
                        std::memcpy(Image.Rows8(int32_t(y - First)) + x, Data + pos,
                                    size_t(std::min<int64_t>(int64_t(n), width - x)));
                    pos += stored;
                    x += int64_t(n);
                    break;
                }
            }
        }
    }

    void Decode4(TDibImage& Image, int32_t First)
    {
        const int64_t width = Image.Width();
        const int64_t stop = int64_t(First) + Image.AbsHeight;
        const uint8_t* Data = data_;
        const size_t Size = size_;
        int64_t &x = x_, &y = y_;
        size_t& pos = pos_;
        if (ended_) return;
        while (y < stop && Size - pos >= 2) {
            const uint8_t count = Data[pos];
            const uint8_t value = Data[pos + 1];
            pos += 2;
            if (count > 0) {
                // The run alternates the two nibbles of its byte, high one first.
                const int64_t end = std::min<int64_t>(x + count, width);
                uint8_t* row = end > x ? Image.Rows8(int32_t(y - First)) : nullptr;
                const uint8_t nibbles[2] = {uint8_t(value >> 4), uint8_t(value & 0x0F)};
                for (int64_t c = x; c < end; ++c) SetNibble(row, c, nibbles[(c - x) & 1]);
                x += count;
                continue;
            }
            switch (value) {
                case 0:
                    ++y;
                    x = 0;
                    break;
                case 1:
                    ended_ = true;
                    return;
                case 2:
                    if (Size - pos < 2) {
                        ended_ = true;
                        return;
                    }
                    x += Data[pos];
                    y += Data[pos + 1];
                    pos += 2;
                    break;
                default: {
                    // n pixels stored in whole 16-bit words; every stored nibble, padding
                    // included, lands on the row, while the column moves on by n only.
                    const size_t n = value;
                    const size_t stored = 2 * ((n + 3) / 4);
                    if (Size - pos < stored) {
                        ended_ = true;
                        return;
                    }
                    const int64_t end = std::min<int64_t>(x + int64_t(2 * stored), width);
                    uint8_t* row = end > x ? Image.Rows8(int32_t(y - First)) : nullptr;
                    for (int64_t c = x; c < end; ++c) {
                        const uint8_t b = Data[pos + size_t((c - x) >> 1)];
                        SetNibble(row, c, ((c - x) & 1) ? uint8_t(b & 0x0F) : uint8_t(b >> 4));
                    }
                    pos += stored;
                    x += int64_t(n);
                    break;
                }
            }
        }
    }

    const uint8_t* data_;
    size_t size_;
    // Columns and rows grow without bound under hostile codes; 64 bits cannot
    // overflow on any data that fits in memory.
    int64_t x_ = 0, y_ = 0;
    size_t pos_ = 0;
    bool ended_ = false;  // an end-of-bitmap code was met
};

// What a bitmap file's headers say about its pixels.
struct TBmpLayout {
    TBitmapInfo Info;
    uint32_t PixelOffset = 0;
    bool RunLength = false;
    uint64_t CodedBytes = 0;  // run-length data there is
    std::optional<TBitFieldMove> Move;
};

template <class TSource>
void ReadLayout(TSource& Source, TBmpLayout& Layout)
{
    const uint64_t fileSize = Source.Size();
    uint8_t head[BmpHeadBytes];
    const size_t headSize = Source.Read(head, size_t(std::min<uint64_t>(sizeof(head), fileSize)));

    TBitmapInfo& info = Layout.Info;
    Layout.PixelOffset = ReadBmpHeader(head, headSize, info);
    const uint32_t pixelOffset = Layout.PixelOffset;
    const uint32_t compression = info.bmiHeader.biCompression;
    Layout.RunLength = compression == BI_RLE8 || compression == BI_RLE4;

    // Run-length data reaches from the pixel offset to the size the file header
    // gives, but never beyond the bytes the file really has.
    if (Layout.RunLength) {
        const uint32_t sizeField = Get32(head + 2);
        if (sizeField < pixelOffset)
            Fail("BMP run-length data ends (" + std::to_string(sizeField) +
                 ") before the pixel offset (" + std::to_string(pixelOffset) + ")");
        const uint64_t end = std::min<uint64_t>(sizeField, fileSize);
        Layout.CodedBytes = end > pixelOffset ? end - pixelOffset : 0;
    }

    const uint16_t bpp = info.bmiHeader.biBitCount;
    if (compression == BI_BITFIELDS && (bpp == 16 || bpp == 32)) Layout.Move.emplace(info);
}

template <class TSource>
std::vector<uint8_t> ReadCoded(TSource& Source, const TBmpLayout& Layout)
{
    std::vector<uint8_t> coded(static_cast<size_t>(Layout.CodedBytes));  // at most the file's size
    if (!coded.empty()) {
        Source.Seek(Layout.PixelOffset);
        coded.resize(Source.Read(coded.data(), coded.size()));
    }
    return coded;
}

// Rows First.. of the plain pixel data into Band (as many rows as it has). Rows
// the file does not hold keep the zeros of new pixel memory.
template <class TSource>
void ReadPlainRows(TSource& Source, const TBmpLayout& Layout, TDibImage& Band, int32_t First)
{
    const uint64_t fileSize = Source.Size();
    const uint64_t start =
        uint64_t(Layout.PixelOffset) + uint64_t(First) * uint64_t(Band.BytesPerRow);
    const uint64_t available = fileSize > start ? fileSize - start : 0;
    const size_t count = size_t(std::min<uint64_t>(Band.SizeImage(), available));
    if (count > 0) {
        Source.Seek(start);
        Source.Read(Band.Bits, count);
    }
    if (Layout.Move) Layout.Move->Apply(Band);
}

template <class TSource>
void LoadBmp(TDibImage& Image, TSource& Source)
{
    TBmpLayout layout;
    ReadLayout(Source, layout);
    Image.AllocateFromInfo(layout.Info);
    if (!layout.RunLength) return ReadPlainRows(Source, layout, Image, 0);
    const std::vector<uint8_t> coded = ReadCoded(Source, layout);
    TRleDecoder decoder(coded.data(), coded.size());
    decoder.Decode(Image, 0);
}

// Rows converted to 24 bits a band at a time, each band read at the file's depth
// and converted as ConvertToDepth would convert the whole image, so the image at
// the file's depth is never whole.
template <class TSource>
void LoadBmpAs24(TDibImage& Image, TSource& Source, uint64_t MemoryLimit)
{
    TBmpLayout layout;
    ReadLayout(Source, layout);
    const TBitmapInfoHeader& h = layout.Info.bmiHeader;
    const int32_t width = h.biWidth, height = h.biHeight;
    const bool fits = width >= 0 && TDibImage::FitsPixelMemory(width, height, 24);
    const uint64_t absHeight = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
    const uint64_t need =
        fits ? ((uint64_t(width) * 3 + 3) / 4 * 4 + sizeof(uint8_t*)) * absHeight : 0;
    if (fits && MemoryLimit > 0 && need > MemoryLimit)
        throw EDibAllocError("The logo needs " + std::to_string((need + (1 << 20) - 1) >> 20) +
                             " MB, more than the memory limit of " +
                             std::to_string(MemoryLimit >> 20) + " MB");
    if (h.biBitCount == 24) {
        Source.Seek(0);
        return LoadBmp(Image, Source);
    }

    // A band of about 256 KB at the file's depth, and its rows at 24 bits.
    const uint64_t rowBytes = (uint64_t(width < 0 ? 0 : width) * h.biBitCount + 31) / 32 * 4;
    const auto bandRows =
        int32_t(std::clamp<uint64_t>((uint64_t(256) << 10) / std::max<uint64_t>(rowBytes, 1), 1,
                                     std::max<uint64_t>(absHeight, 1)));
    Image.Allocate(width, height, 24);  // refuses what pixel memory cannot hold
    std::vector<uint8_t> coded;
    std::optional<TRleDecoder> decoder;
    if (layout.RunLength) {
        coded = ReadCoded(Source, layout);
        decoder.emplace(coded.data(), coded.size());
    }
    TDibImage band, band24;
    const int32_t sign = height < 0 ? -1 : 1;
    for (int32_t first = 0; first < Image.AbsHeight; first += bandRows) {
        const int32_t rows = std::min(bandRows, Image.AbsHeight - first);
        TBitmapInfo info = layout.Info;
        info.bmiHeader.biHeight = sign * rows;
        band.AllocateFromInfo(info);
        if (band.SizeImage() > 0) std::memset(band.Bits, 0, band.SizeImage());
        band24.Allocate(width, sign * rows, 24);
        if (decoder)
            decoder->Decode(band, first);
        else
            ReadPlainRows(Source, layout, band, first);
        ConvertPixels(band, band24);
        if (Image.BytesPerRow == 0) continue;  // no pixels: rows of width 0 have no memory
        for (int32_t i = 0; i < rows; ++i)
            std::memcpy(Image.Rows8(first + i), band24.Rows8(i), size_t(Image.BytesPerRow));
    }
}

}  // namespace

uint32_t ReadBmpHeader(const uint8_t* Head, size_t HeadSize, TBitmapInfo& Info)
{
    RequireHead(HeadSize, FileHeaderBytes + 4);
    std::memset(&Info, 0, sizeof(Info));
    TBitmapInfoHeader& h = Info.bmiHeader;
    const uint32_t headerSize = Get32(Head + FileHeaderBytes);

    if (headerSize == CoreHeaderBytes) {
        RequireHead(HeadSize, FileHeaderBytes + CoreHeaderBytes);
        const uint8_t* core = Head + FileHeaderBytes;
        h.biWidth = Get16(core + 4);
        h.biHeight = Get16(core + 6);
        h.biPlanes = Get16(core + 8);
        h.biBitCount = Get16(core + 10);
        h.biCompression = BI_RGB;
        if (!IsKnownDepth(h.biBitCount))
            Fail("Unsupported BMP bit count " + std::to_string(h.biBitCount));
        if (h.biBitCount <= 8) {
            // Three-byte entries, exactly as many as the depth has indices.
            const size_t entries = size_t(1) << h.biBitCount;
            const uint8_t* table = core + CoreHeaderBytes;
            RequireHead(HeadSize, FileHeaderBytes + CoreHeaderBytes + 3 * entries);
            for (size_t i = 0; i < entries; ++i)
                Info.bmiColors[i] = TRgbQuad{table[3 * i], table[3 * i + 1], table[3 * i + 2], 0};
        }
    } else if (headerSize == InfoHeaderBytes || headerSize == 108 || headerSize == 124) {
        // The 108- and 124-byte headers begin with the 40-byte one; what they add
        // (colour space, gamma, profile) is not used.
        const size_t tableOffset = FileHeaderBytes + headerSize;
        RequireHead(HeadSize, tableOffset);
        std::memcpy(&h, Head + FileHeaderBytes, InfoHeaderBytes);
        // The colour table is taken whole; entries beyond the end of the file are 0.
        const size_t tableBytes = std::min(HeadSize - tableOffset, sizeof(Info.bmiColors));
        std::memcpy(Info.bmiColors, Head + tableOffset, tableBytes);
        if (headerSize != InfoHeaderBytes && h.biCompression == BI_BITFIELDS &&
            (h.biBitCount == 16 || h.biBitCount == 32)) {
            // The masks sit inside the longer headers, where the short one's colour
            // table would start; the image expects them as colour entries 0 to 2.
            std::memcpy(Info.bmiColors, Head + MaskOffset, 12);
        }
    } else {
        Fail("Unsupported BMP header size " + std::to_string(headerSize));
    }

    h.biSize = InfoHeaderBytes;
    CheckFormat(h);
    return Get32(Head + 10);
}

void DecodeRle8(TDibImage& Image, const uint8_t* Data, size_t Size)
{
    if (Image.Bpp() != 8) Fail("8-bit run-length data needs an 8-bit image");
    TRleDecoder(Data, Size).Decode(Image, 0);
}

void DecodeRle4(TDibImage& Image, const uint8_t* Data, size_t Size)
{
    if (Image.Bpp() != 4) Fail("4-bit run-length data needs a 4-bit image");
    TRleDecoder(Data, Size).Decode(Image, 0);
}

void LoadBmpData(TDibImage& Image, const uint8_t* Data, size_t Size)
{
    TMemorySource source(Data, Size);
    LoadBmp(Image, source);
}

void LoadBmpFile(TDibImage& Image, const std::string& Path)
{
    TReadFile file(Path);
    LoadBmp(Image, file);
}

void LoadBmpDataAs24(TDibImage& Image, const uint8_t* Data, size_t Size, uint64_t MemoryLimit)
{
    TMemorySource source(Data, Size);
    LoadBmpAs24(Image, source, MemoryLimit);
}

void LoadBmpFileAs24(TDibImage& Image, const std::string& Path, uint64_t MemoryLimit)
{
    TReadFile file(Path);
    LoadBmpAs24(Image, file, MemoryLimit);
}
