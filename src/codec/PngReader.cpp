// The PNG reader over libspng. The file is streamed (libspng reads it in pieces of
// 8 KiB), the header is checked against the pixel-memory rule before the image is
// allocated, and the picture is decoded one row at a time straight into the image's
// rows: the only memory besides the image is a row or two, zlib's window and the
// ancillary chunks within their limits. libspng allocates nothing in proportion to
// the picture beyond its row buffers, which the size check counts.
#include "codec/PngReader.h"

#include <spng.h>

#include <memory>
#include <new>
#include <vector>

#include "io/FileSystem.h"

namespace {

// Adam7: where the pixels of each pass lie in their row.
constexpr uint32_t PassFirstColumn[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr uint32_t PassColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};

// What the decoder holds besides the image, per pixel of a row: our row of up to 8
// bytes a pixel, and libspng's two scanlines and its deinterlacing row of up to 8
// bytes a pixel each.
constexpr uint64_t WorkBytesPerColumn = uint64_t(4) * 8;

struct TSpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using TSpngContext = std::unique_ptr<spng_ctx, TSpngFree>;

std::string Reason(int error)
{
    switch (error) {
        case SPNG_ESIGNATURE:
            return "not a PNG file (its first bytes are not the PNG signature)";
        case SPNG_IO_EOF:
        case SPNG_EOF:
        case SPNG_EIDAT_TOO_SHORT:
            return "the PNG file is cut short: it ends before its picture does";
        case SPNG_IO_ERROR:
        case SPNG_EIO:
            return "the PNG file could not be read";
        case SPNG_ECHUNK_CRC:
            return "the PNG file is damaged: a chunk's checksum does not match";
        case SPNG_ECHUNK_LIMITS:
            return "the PNG file holds more metadata (text, a colour profile, Exif) than a logo "
                   "may: over " +
                   std::to_string(PngChunkLimit >> 20) + " MiB inflated from one chunk, or over " +
                   std::to_string(PngChunkMemoryLimit >> 20) + " MiB all together";
        case SPNG_EMEM:
            return "out of memory while reading the PNG file";
        default:
            return std::string("the PNG file is damaged (") + spng_strerror(error) + ")";
    }
}

void Check(int error)
{
    if (error != 0) throw EPngError(Reason(error));
}

// Pixels of one decoded row (RGBA, 8 or 16 bits a sample, host order) into the DIB
// row, blue, green, red, alpha; only the columns the row's pass has filled.
void PutRow8(const uint8_t* from, uint8_t* to, uint32_t first, uint32_t step, uint32_t width)
{
    for (uint32_t x = first; x < width; x += step) {
        const uint8_t* s = from + size_t(x) * 4;
        uint8_t* d = to + size_t(x) * 4;
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = s[3];
    }
}

void PutRow16(const uint16_t* from, uint8_t* to, uint32_t first, uint32_t step, uint32_t width)
{
    for (uint32_t x = first; x < width; x += step) {
        const uint16_t* s = from + size_t(x) * 4;
        uint8_t* d = to + size_t(x) * 4;
        d[0] = PngSample16To8(s[2]);
        d[1] = PngSample16To8(s[1]);
        d[2] = PngSample16To8(s[0]);
        d[3] = PngSample16To8(s[3]);
    }
}

// Decodes the PNG that ctx reads into Image; Image changes only on success.
void Decode(spng_ctx* ctx, TDibImage& Image)
{
    Check(spng_set_chunk_limits(ctx, PngChunkLimit, PngChunkMemoryLimit));

    // The size is checked here rather than with libspng's image limits, which would
    // refuse a picture without saying how large it is.
    spng_ihdr ihdr;
    Check(spng_get_ihdr(ctx, &ihdr));
    const uint32_t width = ihdr.width;
    const uint32_t height = ihdr.height;
    // libspng has refused sides of 0 or above 2^31 - 1 already.
    const bool fits = TDibImage::FitsPixelMemory(int32_t(width), int32_t(height), 32) &&
                      uint64_t(width) * 4 * height + uint64_t(height) * sizeof(uint8_t*) +
                              uint64_t(width) * WorkBytesPerColumn <=
                          TDibImage::MaxPixelMemory;
    if (!fits)
        throw EPngError("the PNG picture of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels is too large for pixel memory (" +
                        std::to_string(TDibImage::MaxPixelMemory >> 30) + " GiB)");

    const bool deep = ihdr.bit_depth == 16;
    const int format = deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    const bool interlaced = ihdr.interlace_method != 0;

    auto image = std::make_unique<TDibImage>();
    std::vector<uint16_t> row;
    try {
        image->Allocate(int32_t(width), int32_t(height), 32);
        row.resize(size_t(width) * 4);  // 8 bytes a pixel: room for either format
    } catch (const EDibAllocError&) {
        throw EPngError(Reason(SPNG_EMEM));
    } catch (const std::bad_alloc&) {
        throw EPngError(Reason(SPNG_EMEM));
    }
    const size_t rowBytes = size_t(width) * (deep ? 8 : 4);

    Check(spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
    for (;;) {
        // The end of the picture shows either here or as the last row's result: an
        // interlaced picture whose last pass is not the seventh ends with a plain 0.
        spng_row_info info;
        const int state = spng_get_row_info(ctx, &info);
        if (state == SPNG_EOI) break;
        Check(state);
        const int error = spng_decode_row(ctx, row.data(), rowBytes);
        if (error != 0 && error != SPNG_EOI) Check(error);
        if (info.row_num >= height || info.pass < 0 || info.pass > 6)
            throw EPngError(Reason(SPNG_EINTERNAL));
        const uint32_t first = interlaced ? PassFirstColumn[info.pass] : 0;
        const uint32_t step = interlaced ? PassColumnStep[info.pass] : 1;
        uint8_t* to = image->Rows8(int32_t(height - 1 - info.row_num));  // bottom-up
        if (deep)
            PutRow16(row.data(), to, first, step, width);
        else
            PutRow8(reinterpret_cast<const uint8_t*>(row.data()), to, first, step, width);
        if (error == SPNG_EOI) break;
    }
    // The rest of the file up to its end: checks the checksum of the last image
    // data chunk (libspng reads a chunk's checksum only when it goes on past it)
    // and the chunks after the image, within the same limits.
    Check(spng_decode_chunks(ctx));

    Image.TakeOver(std::move(image));
}

TSpngContext NewDecoder()
{
    TSpngContext ctx(spng_ctx_new(0));
    if (!ctx) throw EPngError(Reason(SPNG_EMEM));
    return ctx;
}

// libspng's stream reader over a file: a short read is the end of the file.
int ReadFromFile(spng_ctx*, void* user, void* dest, size_t length)
{
    return static_cast<TReadFile*>(user)->Read(dest, length) == length ? 0 : SPNG_IO_EOF;
}

}  // namespace

void LoadPngFile(const std::string& Path, TDibImage& Image)
{
    TReadFile file(Path);
    TSpngContext ctx = NewDecoder();
    Check(spng_set_png_stream(ctx.get(), ReadFromFile, &file));
    Decode(ctx.get(), Image);
}

void LoadPngData(const uint8_t* Data, size_t Size, TDibImage& Image)
{
    // libspng takes an empty buffer for a wrong argument; to the user it is a file
    // that ends before it begins.
    if (Size == 0) throw EPngError(Reason(SPNG_IO_EOF));
    TSpngContext ctx = NewDecoder();
    Check(spng_set_png_buffer(ctx.get(), Data, Size));
    Decode(ctx.get(), Image);
}
