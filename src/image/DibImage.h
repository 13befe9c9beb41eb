// TDibImage: the one in-memory raster image of the system, a device-independent
// bitmap in the Windows DIB layout (BITMAPINFO header and colour table, rows padded
// to four bytes, 24-bit pixels stored blue, green, red), with a row table for the
// pixel loops and a small drawing surface of our own over the same memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

// One 24-bit pixel: blue, green, red in memory order, no padding.
struct TPixel24 {
    uint8_t Blue;
    uint8_t Green;
    uint8_t Red;
};
static_assert(sizeof(TPixel24) == 3, "TPixel24 must be three packed bytes");

inline TPixel24 MakePixel24(uint8_t Red, uint8_t Green, uint8_t Blue)
{
    return TPixel24{Blue, Green, Red};
}

inline bool operator==(const TPixel24& a, const TPixel24& b)
{
    return a.Blue == b.Blue && a.Green == b.Green && a.Red == b.Red;
}
inline bool operator!=(const TPixel24& a, const TPixel24& b)
{
    return !(a == b);
}

// The Windows RGBQUAD, BITMAPINFOHEADER and BITMAPINFO, kept byte for byte so the
// BMP reader can fill them straight from a file.
struct TRgbQuad {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};

struct TBitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(TBitmapInfoHeader) == 40, "BITMAPINFOHEADER is 40 bytes");

struct TBitmapInfo {
    TBitmapInfoHeader bmiHeader;
    TRgbQuad bmiColors[256];
};
static_assert(sizeof(TBitmapInfo) == 40 + 1024, "BITMAPINFO is 1064 bytes");

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;

// Raised when an image cannot get its pixel memory: out of memory, a size that
// overflows or exceeds MaxPixelMemory, a negative width or an unknown depth.
class EDibAllocError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TDibImage;

// The drawing surface bound to an image's pixel memory. DrawToDevice draws onto
// the image behind it.
struct TDibSurface {
    TDibImage* Image = nullptr;
};

// Releases pixel memory the way it was obtained: large blocks are mapped on
// their own (MappedBytes is their size), small ones come from the heap.
struct TPixelMemoryDeleter {
    size_t MappedBytes = 0;
    void operator()(uint8_t* p) const;
};

class TDibImage {
public:
    // Pixel memory plus row table may not exceed this; larger images are refused
    // with EDibAllocError instead of exhausting the machine.
    static constexpr uint64_t MaxPixelMemory = uint64_t(2) << 30;  // 2 GiB

    TDibImage();
    virtual ~TDibImage();
    TDibImage(const TDibImage&) = delete;
    TDibImage& operator=(const TDibImage&) = delete;

    // --- fields, in the order of the image's design ---
    std::unique_ptr<TDibSurface> DC;                       // null until the first allocation
    std::unique_ptr<uint8_t, TPixelMemoryDeleter> Handle;  // owns the pixel memory
    int32_t BytesPerRow = 0;
    int32_t AbsHeight = 0;
    int32_t Gap = 0;
    uint8_t* Bits = nullptr;
    TRgbQuad* Colors = nullptr;  // always Info.bmiColors
    TBitmapInfo Info;
    uint8_t BlueBits = 0, GreenBits = 0, RedBits = 0;
    uint8_t BlueShr = 0, GreenShr = 0, RedShr = 0;
    uint8_t GreenShl = 0, RedShl = 0;
    std::vector<uint8_t*> Rows;

    // --- header fields under their names in this system ---
    int32_t Width() const { return Info.bmiHeader.biWidth; }
    int32_t Height() const { return Info.bmiHeader.biHeight; }
    uint16_t Bpp() const { return Info.bmiHeader.biBitCount; }
    uint32_t Compression() const { return Info.bmiHeader.biCompression; }
    uint32_t SizeImage() const { return Info.bmiHeader.biSizeImage; }
    uint32_t RedMask() const { return ColorAsMask(0); }
    uint32_t GreenMask() const { return ColorAsMask(1); }
    uint32_t BlueMask() const { return ColorAsMask(2); }

    // --- typed views of the one row table ---
    uint8_t* Rows8(int32_t i) const { return Rows[i]; }
    uint16_t* Rows16(int32_t i) const { return reinterpret_cast<uint16_t*>(Rows[i]); }
    TPixel24* Rows24(int32_t i) const { return reinterpret_cast<TPixel24*>(Rows[i]); }
    uint32_t* Rows32(int32_t i) const { return reinterpret_cast<uint32_t*>(Rows[i]); }

    // --- allocation and copying ---
    // Whether an image of this size and depth stays within MaxPixelMemory (what
    // Allocate checks before it asks for memory). Width must not be negative.
    static bool FitsPixelMemory(int32_t Width, int32_t Height, uint8_t Bpp);
    void Allocate(int32_t Width, int32_t Height, uint8_t Bpp);
    void AllocateEx(int32_t Width, int32_t Height, uint8_t Bpp, uint8_t RedBits, uint8_t GreenBits,
                    uint8_t BlueBits);
    void AllocateFromInfo(const TBitmapInfo& info);
    void CopyImage(const TDibImage& Source, bool CopyPixels);
    // Releases this image's storage, takes over all of Donor's, and destroys Donor.
    void TakeOver(std::unique_ptr<TDibImage> Donor);
    // Our surface reads Colors directly, so there is nothing to hand over; kept so
    // callers that change the palette say so where the design expects it.
    void UpdateColorTable();

    // --- per-pixel access (Row in memory order) ---
    uint8_t ReadIndex(int32_t Row, int32_t Column) const;
    void WriteIndex(int32_t Row, int32_t Column, uint8_t Index);
    TPixel24 ReadPixel(int32_t Row, int32_t Column) const;
    void WritePixel(int32_t Row, int32_t Column, TPixel24 Color);

    static uint8_t NearestColor(const TRgbQuad* Colors, int32_t LastIndex, TPixel24 Color);
    static uint8_t ExpandChannel(uint32_t Value, uint8_t Width);
    static uint8_t MaskWidth(uint32_t Mask);

    // Puts the whole image upright, at its own size, with its top-left corner at
    // (X, Y) of the surface's image; clipped; the rest of the target is untouched.
    // Returns non-zero on success.
    int32_t DrawToDevice(TDibSurface* Target, int32_t X, int32_t Y) const;

    // --- region copy (picture coordinates: x from the left, y from the top) ---
    void CopyArea(const TDibImage& Source, int32_t DestX, int32_t DestY, int32_t BlockWidth,
                  int32_t BlockHeight, int32_t SourceX, int32_t SourceY);

private:
    uint32_t ColorAsMask(int i) const;
    void Release();
};
