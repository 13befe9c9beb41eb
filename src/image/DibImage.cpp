// TDibImage: allocation, copying, per-pixel access and drawing. Every size is
// computed in 64-bit and checked before anything is allocated, so a hostile header
// can only ever produce an EDibAllocError.
#include "image/DibImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/HugeBlock.h"

// MappedBytes tells where the block came from. A nonzero count means MapHugeBlock mapped it, and
// it is unmapped with that same length. Zero means calloc allocated it.
void TPixelMemoryDeleter::operator()(uint8_t* p) const
{
    if (MappedBytes)
        UnmapHugeBlock(p, MappedBytes);
    else
        std::free(p);
}

namespace {

// Zero-filled pixel memory; large blocks come mapped for huge pages, since every
// picture of a batch gets fresh memory.
std::unique_ptr<uint8_t, TPixelMemoryDeleter> NewPixelMemory(size_t bytes)
{
    // Blocks of at least HugeBlockMin bytes are mapped, and the deleter records their size for the
    // unmap. Smaller ones keep MappedBytes at 0 and go back to free.
    if (bytes >= HugeBlockMin)
        return std::unique_ptr<uint8_t, TPixelMemoryDeleter>(MapHugeBlock(bytes),
                                                             TPixelMemoryDeleter{bytes});
    // A failed calloc yields an empty pointer, which AllocateEx turns into an EDibAllocError.
    return std::unique_ptr<uint8_t, TPixelMemoryDeleter>(
        static_cast<uint8_t*>(std::calloc(bytes, 1)));
}

// A shift of 32 or more gives 0 instead of undefined behaviour; hostile bit-field
// masks can make channel positions that large.
inline uint32_t ShiftRight(uint32_t v, unsigned s)
{
    return s >= 32 ? 0 : v >> s;
}
inline uint32_t ShiftLeft(uint32_t v, unsigned s)
{
    return s >= 32 ? 0 : v << s;
}
inline uint32_t LowBits(unsigned n)
{
    // Gives the n lowest bits set, e.g. LowBits(5) = 0x1F. An n of 32 or more gives all ones,
    // without ever shifting by 32.
    return n >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << n) - 1;
}

}  // namespace

// Builds an empty image with a zeroed header, the 40-byte header size and one plane. Colors points
// into this image's own header, so palette lookups read Info.bmiColors.
TDibImage::TDibImage()
{
    std::memset(&Info, 0, sizeof(Info));
    Info.bmiHeader.biSize = 40;
    Info.bmiHeader.biPlanes = 1;
    Colors = Info.bmiColors;
}

TDibImage::~TDibImage() = default;

// For bit-field images the first three palette slots hold the red, green and blue masks as 32-bit
// words, as AllocateEx writes them. memcpy reads one without aliasing a TRgbQuad as an integer.
uint32_t TDibImage::ColorAsMask(int i) const
{
    uint32_t m;
    std::memcpy(&m, &Info.bmiColors[i], 4);
    return m;
}

// Rows is not touched here, so it may still point into freed memory until the caller reassigns or
// clears it, as AllocateEx and TakeOver do.
void TDibImage::Release()
{
    // Surface first, then the memory behind it.
    DC.reset();
    Handle.reset();
    Bits = nullptr;
}

// Counts pixel bytes plus the row pointer table against MaxPixelMemory, all in 64 bits. Rows are
// padded to 4 bytes: width 3 at 24 bpp is 72 bits, and (72+31)/32*4 = 12 bytes. A negative width
// counts as 0, since AllocateEx reports it separately.
bool TDibImage::FitsPixelMemory(int32_t Width, int32_t Height, uint8_t Bpp)
{
    const uint64_t absHeight = Height < 0 ? uint64_t(-int64_t(Height)) : uint64_t(Height);
    const uint64_t rowBytes = ((uint64_t(Width < 0 ? 0 : Width) * Bpp + 31) / 32) * 4;
    return rowBytes * absHeight + absHeight * sizeof(uint8_t*) <= MaxPixelMemory;
}

// With no channel widths given, 16 and 32 bits get the standard 5-5-5 and 8-8-8 layouts under
// BI_RGB.
void TDibImage::Allocate(int32_t Width, int32_t Height, uint8_t Bpp)
{
    AllocateEx(Width, Height, Bpp, 0, 0, 0);
}

void TDibImage::AllocateEx(int32_t NewWidth, int32_t NewHeight, uint8_t NewBpp, uint8_t NewRedBits,
                           uint8_t NewGreenBits, uint8_t NewBlueBits)
{
    // Display depth: there is no display to ask, so take 32 bits 8-8-8.
    if (NewBpp == 0) {
        NewBpp = 32;
        NewRedBits = NewGreenBits = NewBlueBits = 8;
    }

    // Any nonzero channel width selects BI_BITFIELDS. All three zero means BI_RGB, with standard
    // widths filled in for 16 and 32 bits; other depths keep widths 0.
    uint32_t compression = BI_BITFIELDS;
    if (NewRedBits == 0 && NewGreenBits == 0 && NewBlueBits == 0) {
        compression = BI_RGB;
        if (NewBpp == 16) NewRedBits = NewGreenBits = NewBlueBits = 5;
        if (NewBpp == 32) NewRedBits = NewGreenBits = NewBlueBits = 8;
    }

    // The same size, depth and channel widths with a live surface means there is nothing to do.
    // The existing pixels are kept, not cleared.
    if (NewWidth == Width() && NewHeight == Height() && NewBpp == Bpp() && NewRedBits == RedBits &&
        NewGreenBits == GreenBits && NewBlueBits == BlueBits && DC) {
        return;
    }

    // Validate before touching the image: a refused allocation leaves it empty.
    auto fail = [this](const char* why) {
        // Leaves a consistent empty image before throwing: no memory, no rows and a zero-sized
        // header, so later calls see width and height 0.
        Release();
        Rows.clear();
        Rows.shrink_to_fit();
        BytesPerRow = AbsHeight = Gap = 0;
        Info.bmiHeader.biWidth = Info.bmiHeader.biHeight = 0;
        Info.bmiHeader.biSizeImage = 0;
        throw EDibAllocError(why);
    };
    if (NewWidth < 0) fail("Negative image width");
    if (NewBpp != 1 && NewBpp != 4 && NewBpp != 8 && NewBpp != 16 && NewBpp != 24 && NewBpp != 32)
        fail("Unsupported bits per pixel");

    // A negative height marks a top-down image. Its magnitude is taken in 64 bits, so -2147483648
    // does not overflow.
    const uint64_t absHeight = NewHeight < 0 ? uint64_t(-int64_t(NewHeight)) : uint64_t(NewHeight);
    const uint64_t rowBytes = ((uint64_t(NewWidth) * NewBpp + 31) / 32) * 4;
    // usedBytes is the meaningful part of a row and Gap is the padding after it. For example,
    // width 5 at 4 bpp uses 3 bytes of a 4-byte row, giving Gap 1.
    const uint64_t usedBytes = (uint64_t(NewWidth) * NewBpp + 7) / 8;
    const uint64_t imageBytes = rowBytes * absHeight;
    if (!FitsPixelMemory(NewWidth, NewHeight, NewBpp)) fail("Image too large for pixel memory");

    Release();
    Info.bmiHeader.biSize = 40;
    Info.bmiHeader.biWidth = NewWidth;
    Info.bmiHeader.biHeight = NewHeight;
    Info.bmiHeader.biPlanes = 1;
    Info.bmiHeader.biBitCount = NewBpp;
    Info.bmiHeader.biCompression = compression;
    Info.bmiHeader.biSizeImage = uint32_t(imageBytes);
    Info.bmiHeader.biXPelsPerMeter = Info.bmiHeader.biYPelsPerMeter = 0;
    Info.bmiHeader.biClrUsed = Info.bmiHeader.biClrImportant = 0;
    AbsHeight = int32_t(absHeight);
    BytesPerRow = int32_t(rowBytes);
    Gap = int32_t(rowBytes - usedBytes);

    RedBits = NewRedBits;
    GreenBits = NewGreenBits;
    BlueBits = NewBlueBits;
    // Channels are packed blue lowest, then green, then red. For 5-6-5 this gives GreenShl 5 and
    // RedShl 11. Each Shr drops the low bits of an 8-bit channel, e.g. 3 for a 5-bit channel.
    GreenShl = BlueBits;
    RedShl = uint8_t(BlueBits + GreenBits);
    BlueShr = BlueBits < 8 ? uint8_t(8 - BlueBits) : 0;
    GreenShr = GreenBits < 8 ? uint8_t(8 - GreenBits) : 0;
    RedShr = RedBits < 8 ? uint8_t(8 - RedBits) : 0;

    // Masks are built cumulatively. For 5-6-5, blue is 0x001F, green is LowBits(11) & ~blue =
    // 0x07E0, and red is LowBits(16) & ~(blue|green) = 0xF800. They overwrite the first three
    // palette slots.
    if (NewBpp == 16 || NewBpp == 32) {
        const uint32_t blue = LowBits(BlueBits);
        const uint32_t green = LowBits(unsigned(GreenBits) + BlueBits) & ~blue;
        const uint32_t red = LowBits(unsigned(RedBits) + GreenBits + BlueBits) & ~(blue | green);
        std::memcpy(&Info.bmiColors[0], &red, 4);
        std::memcpy(&Info.bmiColors[1], &green, 4);
        std::memcpy(&Info.bmiColors[2], &blue, 4);
    }

    // A zero-width or zero-height image gets no memory, and Bits stays null. It still gets a
    // surface and, for zero width, a table of null rows.
    if (imageBytes > 0) {
        Handle = NewPixelMemory(size_t(imageBytes));
        if (!Handle) fail("Out of memory for pixel memory");
        Bits = Handle.get();
    }
    // The surface points back at this image. DrawToDevice reaches its target image through that
    // pointer, and TakeOver re-points it.
    DC = std::make_unique<TDibSurface>();
    DC->Image = this;

    // assign may throw bad_alloc for a huge row count. It is turned into an EDibAllocError like
    // the other failures.
    try {
        Rows.assign(size_t(absHeight), nullptr);
        Rows.shrink_to_fit();
    } catch (const std::bad_alloc&) {
        fail("Out of memory for the row table");
    }
    if (Bits) {
        // Row i starts i*rowBytes into the block. This is storage order, so for a bottom-up image
        // Rows[0] holds the bottom picture line.
        for (uint64_t i = 0; i < absHeight; ++i) Rows[i] = Bits + i * rowBytes;
    }
}

// Channel widths are recovered from the masks only for bit-field headers at 16 and 32 bits; mask
// 0x07E0 gives width 6. Other depths pass 0, so AllocateEx picks BI_RGB. Palettes of 8 bits and
// fewer are copied unless the header is this image's own.
void TDibImage::AllocateFromInfo(const TBitmapInfo& info)
{
    const uint16_t bpp = info.bmiHeader.biBitCount;
    uint8_t red = 0, green = 0, blue = 0;
    if ((bpp == 16 || bpp == 32) && info.bmiHeader.biCompression == BI_BITFIELDS) {
        uint32_t m[3];
        std::memcpy(m, info.bmiColors, sizeof(m));
        red = MaskWidth(m[0]);
        green = MaskWidth(m[1]);
        blue = MaskWidth(m[2]);
    }
    if (bpp <= 8 && &info != &Info)
        std::memcpy(Info.bmiColors, info.bmiColors, sizeof(Info.bmiColors));
    // A header's bit count of 0 is no depth (it is not the display depth that
    // Allocate takes 0 for), nor is one that does not fit a byte: pass a depth
    // AllocateEx rejects.
    const uint8_t depth = (bpp == 0 || bpp > 255) ? uint8_t(3) : uint8_t(bpp);
    AllocateEx(info.bmiHeader.biWidth, info.bmiHeader.biHeight, depth, red, green, blue);
}

// Reallocates to Source's header, then copies the whole padded block, so both layouts match byte
// for byte. Without CopyPixels the pixels are whatever AllocateEx leaves: zeros in fresh memory,
// or the old contents if nothing changed.
void TDibImage::CopyImage(const TDibImage& Source, bool CopyPixels)
{
    if (&Source == this) return;
    AllocateFromInfo(Source.Info);
    if (CopyPixels && SizeImage() > 0) std::memcpy(Bits, Source.Bits, SizeImage());
}

// Moves every resource and layout field from Donor instead of copying pixels. Colors is re-pointed
// at this image's own Info, since Donor's pointer refers to Donor's header.
void TDibImage::TakeOver(std::unique_ptr<TDibImage> Donor)
{
    if (!Donor || Donor.get() == this) return;
    Release();
    DC = std::move(Donor->DC);
    if (DC) DC->Image = this;
    Handle = std::move(Donor->Handle);
    BytesPerRow = Donor->BytesPerRow;
    AbsHeight = Donor->AbsHeight;
    Gap = Donor->Gap;
    Bits = Donor->Bits;
    Info = Donor->Info;
    Colors = Info.bmiColors;
    BlueBits = Donor->BlueBits;
    GreenBits = Donor->GreenBits;
    RedBits = Donor->RedBits;
    BlueShr = Donor->BlueShr;
    GreenShr = Donor->GreenShr;
    RedShr = Donor->RedShr;
    GreenShl = Donor->GreenShl;
    RedShl = Donor->RedShl;
    Rows = std::move(Donor->Rows);
    // Clearing Donor's Bits and Rows keeps the emptied Donor from holding pointers to memory it no
    // longer owns.
    Donor->Bits = nullptr;
    Donor->Rows.clear();
    // Donor goes out of scope here, owning nothing.
}

void TDibImage::UpdateColorTable() {}

// Bits are packed most significant first. At 1 bpp, column 10 is byte 1, bit 7-2 = 5. At 4 bpp,
// even columns use the high nibble. Depths above 8 have no index and give 0.
uint8_t TDibImage::ReadIndex(int32_t Row, int32_t Column) const
{
    const uint8_t* row = Rows[Row];
    switch (Bpp()) {
        case 1:
            return (row[Column >> 3] >> (7 - (Column & 7))) & 1;
        case 4:
            return (Column & 1) ? (row[Column >> 1] & 0x0F) : (row[Column >> 1] >> 4);
        case 8:
            return row[Column];
        default:
            return 0;
    }
}

// Mirrors ReadIndex, changing only the addressed bits of the shared byte. The index is masked to
// the depth, so index 3 written at 1 bpp stores 1.
void TDibImage::WriteIndex(int32_t Row, int32_t Column, uint8_t Index)
{
    uint8_t* row = Rows[Row];
    switch (Bpp()) {
        case 1: {
            const uint8_t bit = uint8_t(1u << (7 - (Column & 7)));
            uint8_t& b = row[Column >> 3];
            b = (Index & 1) ? uint8_t(b | bit) : uint8_t(b & ~bit);
            break;
        }
        case 4: {
            uint8_t& b = row[Column >> 1];
            if (Column & 1)
                b = uint8_t((b & 0xF0) | (Index & 0x0F));
            else
                b = uint8_t((b & 0x0F) | ((Index & 0x0F) << 4));
            break;
        }
        case 8:
            row[Column] = Index;
            break;
        default:
            break;
    }
}

// Every depth comes back as 8-bit blue, green, red. Palette depths look the index up in Colors.
// Bit-field depths mask each channel, shift it down and widen it with ExpandChannel. 32-bit BI_RGB
// reads bytes 0 to 2 and ignores byte 3.
TPixel24 TDibImage::ReadPixel(int32_t Row, int32_t Column) const
{
    TPixel24 p{0, 0, 0};
    auto fromChannels = [this](uint32_t v) {
        return TPixel24{ExpandChannel(v & BlueMask(), BlueBits),
                        ExpandChannel(ShiftRight(v & GreenMask(), GreenShl), GreenBits),
                        ExpandChannel(ShiftRight(v & RedMask(), RedShl), RedBits)};
    };
    switch (Bpp()) {
        case 1:
        case 4:
        case 8: {
            const TRgbQuad& c = Colors[ReadIndex(Row, Column)];
            p = TPixel24{c.rgbBlue, c.rgbGreen, c.rgbRed};
            break;
        }
        case 16:
            p = fromChannels(Rows16(Row)[Column]);
            break;
        case 24:
            p = Rows24(Row)[Column];
            break;
        case 32:
            if (Compression() == BI_RGB) {
                const uint8_t* px = Rows[Row] + 4 * size_t(Column);
                p = TPixel24{px[0], px[1], px[2]};
            } else {
                p = fromChannels(Rows32(Row)[Column]);
            }
            break;
        default:
            break;
    }
    return p;
}

// packed keeps the top bits of each 8-bit channel and shifts them into place: at 5-6-5, red 255
// becomes 31<<11 = 0xF800. Palette depths store the closest of the first 2^Bpp palette entries.
void TDibImage::WritePixel(int32_t Row, int32_t Column, TPixel24 Color)
{
    auto packed = [this, Color]() {
        return ShiftLeft(uint32_t(Color.Red >> RedShr), RedShl) |
               ShiftLeft(uint32_t(Color.Green >> GreenShr), GreenShl) |
               uint32_t(Color.Blue >> BlueShr);
    };
    switch (Bpp()) {
        case 1:
        case 4:
        case 8:
            WriteIndex(Row, Column, NearestColor(Colors, (1 << Bpp()) - 1, Color));
            break;
        case 16:
            Rows16(Row)[Column] = uint16_t(packed());
            break;
        case 24:
            Rows24(Row)[Column] = Color;
            break;
        case 32:
            if (Compression() == BI_RGB) {
                uint8_t* px = Rows[Row] + 4 * size_t(Column);
                px[0] = Color.Blue;
                px[1] = Color.Green;
                px[2] = Color.Red;
            } else {
                Rows32(Row)[Column] = packed();
            }
            break;
        default:
            break;
    }
}

// Distance is the sum of absolute channel differences, and 765 = 3*255 is the largest possible.
// Only a strictly smaller distance wins, so ties go to the lowest index.
uint8_t TDibImage::NearestColor(const TRgbQuad* Colors, int32_t LastIndex, TPixel24 Color)
{
    int best = 765;
    uint8_t result = 0;
    for (int32_t i = 0; i <= LastIndex && i < 256; ++i) {
        const int d = std::abs(int(Color.Blue) - Colors[i].rgbBlue) +
                      std::abs(int(Color.Green) - Colors[i].rgbGreen) +
                      std::abs(int(Color.Red) - Colors[i].rgbRed);
        if (d < best) {
            best = d;
            result = uint8_t(i);
        }
    }
    return result;
}

// Repeats the value's bits to fill 8 bits, so a channel's maximum maps to 255. For example, 5-bit
// 31 gives (31<<3)|(31>>2) = 248|7 = 255, and 0 stays 0. Widths of 8 and above return the low
// byte.
uint8_t TDibImage::ExpandChannel(uint32_t Value, uint8_t Width)
{
    switch (Width) {
        case 1:
            return Value ? 255 : 0;
        case 2:
            return uint8_t(Value | (Value << 2) | (Value << 4) | (Value << 6));
        case 3:
            return uint8_t((Value << 5) | (Value << 2) | (Value >> 1));
        case 4:
            return uint8_t(Value | (Value << 4));
        case 5:
            return uint8_t((Value << 3) | (Value >> 2));
        case 6:
            return uint8_t((Value << 2) | (Value >> 4));
        case 7:
            return uint8_t((Value << 1) | (Value >> 6));
        default:
            return uint8_t(Value);
    }
}

// Returns the span from the lowest to the highest set bit, so 0x07E0 gives 10-5+1 = 6, and gaps
// inside a mask are counted. ctz and clz are undefined for 0, hence the early return.
uint8_t TDibImage::MaskWidth(uint32_t Mask)
{
    if (Mask == 0) return 0;
    const int low = __builtin_ctz(Mask);
    const int high = 31 - __builtin_clz(Mask);
    return uint8_t(high - low + 1);
}

// Copies this image onto the target's image at picture position X, Y, clipped to it. It returns 0
// only when there is no target image, and 1 otherwise, even when nothing overlaps.
int32_t TDibImage::DrawToDevice(TDibSurface* Target, int32_t X, int32_t Y) const
{
    if (!Target || !Target->Image) return 0;
    TDibImage& dest = *Target->Image;

    // Clip the picture rectangle to the target, in picture coordinates.
    const int64_t left = std::max<int64_t>(0, X);
    // The sums are taken in 64 bits, so X plus the width cannot overflow.
    const int64_t right = std::min<int64_t>(int64_t(X) + Width(), dest.Width());
    const int64_t top = std::max<int64_t>(0, Y);
    const int64_t bottom = std::min<int64_t>(int64_t(Y) + AbsHeight, dest.AbsHeight);
    if (left >= right || top >= bottom || !Bits || !dest.Bits) return 1;

    const int32_t columns = int32_t(right - left);
    const int32_t firstSourceColumn = int32_t(left - X);
    const bool sameBytes = Bpp() == dest.Bpp() && Bpp() >= 8;
    const size_t pixelBytes = Bpp() / 8;

    for (int64_t line = top; line < bottom; ++line) {
        const int32_t sourceLine = int32_t(line - Y);
        const int32_t sourceRow = Height() > 0 ? AbsHeight - 1 - sourceLine : sourceLine;
        const int32_t destRow =
            dest.Height() > 0 ? dest.AbsHeight - 1 - int32_t(line) : int32_t(line);
        // Equal depths of 8 bits and up copy raw bytes, palette indices included, without
        // consulting either palette. Every other case converts colour through ReadPixel and
        // WritePixel.
        if (sameBytes) {
            std::memcpy(dest.Rows[destRow] + size_t(left) * pixelBytes,
                        Rows[sourceRow] + size_t(firstSourceColumn) * pixelBytes,
                        size_t(columns) * pixelBytes);
        } else {
            for (int32_t i = 0; i < columns; ++i)
                dest.WritePixel(destRow, int32_t(left) + i,
                                ReadPixel(sourceRow, firstSourceColumn + i));
        }
    }
    return 1;
}
