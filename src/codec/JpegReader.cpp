// Reading JPEG files; see JpegReader.h. Fatal library errors go through the
// trap of JpegTrap.h and come out as EJPEG.
#include "codec/JpegReader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "codec/JpegTrap.h"
#include "io/FileSystem.h"

namespace {

// A zeroed struct is safe to destroy even when jpeg_create_decompress never ran
// or failed half way: jpeg_destroy only releases what cinfo->mem holds.
struct TDecompressor {
    TErrorTrap Trap;
    jpeg_decompress_struct Info;

    TDecompressor()
    {
        std::memset(&Info, 0, sizeof(Info));
        Info.err = InstallTrap(Trap);
    }
    ~TDecompressor() { jpeg_destroy_decompress(&Info); }
    TDecompressor(const TDecompressor&) = delete;
    TDecompressor& operator=(const TDecompressor&) = delete;
};

// Inverted (Adobe) CMYK as the library delivers it: 255 means no ink, so each
// channel is the product of its own sample and K, scaled back to 0..255 and
// rounded to nearest. (v + (v >> 8)) >> 8 with v = x + 128 is round(x / 255)
// for every product x of two bytes.
inline uint8_t InkProduct(unsigned Sample, unsigned K)
{
    const unsigned v = Sample * K + 128;
    return uint8_t((v + (v >> 8)) >> 8);
}

void CmykRowToPixels(const JSAMPLE* In, TPixel24* Out, JDIMENSION Width)
{
    for (JDIMENSION x = 0; x < Width; ++x, In += 4) {
        Out[x].Red = InkProduct(In[0], In[3]);
        Out[x].Green = InkProduct(In[1], In[3]);
        Out[x].Blue = InkProduct(In[2], In[3]);
    }
}

void IndexRowToPixels(const JSAMPLE* In, TPixel24* Out, JDIMENSION Width, const TPixel24* Greys)
{
    for (JDIMENSION x = 0; x < Width; ++x) Out[x] = Greys[In[x]];
}

}  // namespace

TJpegPicture JpegFromMemory(const std::vector<uint8_t>& Data)
{
    return JpegFromMemory(TFileBytes(Data.begin(), Data.end()));
}

TJpegPicture JpegFromMemory(TFileBytes Data)
{
    TJpegPicture picture;
    picture.Data = std::move(Data);
    if (picture.Data.empty()) return picture;  // 0 x 0; DecodeJpeg refuses it

    const auto d = std::make_unique<TDecompressor>();
    j_decompress_ptr cinfo = &d->Info;
    if (setjmp(d->Trap.Jump)) throw EJPEG(d->Trap.Manager.msg_code);
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, picture.Data.data(), static_cast<unsigned long>(picture.Data.size()));
    jpeg_read_header(cinfo, TRUE);
    // The library caps both at 65500, so they fit.
    picture.Width = int32_t(cinfo->image_width);
    picture.Height = int32_t(cinfo->image_height);
    picture.Components = cinfo->num_components;
    return picture;
}

TJpegPicture LoadJpegFile(const std::string& Path)
{
    return JpegFromMemory(ReadWholeFile(Path));
}

int32_t JpegScaledSide(int32_t Side, int32_t Eighths)
{
    return int32_t((int64_t(Side) * Eighths + 7) / 8);
}

void DecodeJpegLines(const TJpegPicture& Picture, int32_t Eighths, TJpegLineSink& Sink,
                     const TCmykLineConverter& CmykLines)
{
    if (Eighths < 1 || Eighths > 8) throw std::invalid_argument("Decode scale out of 1..8 eighths");
    const auto d = std::make_unique<TDecompressor>();
    j_decompress_ptr cinfo = &d->Info;
    if (setjmp(d->Trap.Jump)) throw EJPEG(d->Trap.Manager.msg_code);

    jpeg_create_decompress(cinfo);
    // Whole-image coefficient buffers (progressive and multi-scan files) may not
    // take more than an image's pixel memory may; a bigger demand fails in
    // jpeg_start_decompress with JERR_NO_BACKING_STORE instead of exhausting the
    // machine on a small file that declares a huge picture.
    cinfo->mem->max_memory_to_use = long(TDibImage::MaxPixelMemory);
    // An empty buffer raises JERR_INPUT_EMPTY here. Data that ends early is
    // completed with an end-of-image marker by the library (a warning only).
    jpeg_mem_src(cinfo, Picture.Data.data(), static_cast<unsigned long>(Picture.Data.size()));
    jpeg_read_header(cinfo, TRUE);

    enum { Colour, Grey, Cmyk } kind;
    switch (cinfo->num_components) {
        case 1:
            kind = Grey;
            cinfo->out_color_space = JCS_GRAYSCALE;
            cinfo->quantize_colors = TRUE;
            cinfo->desired_number_of_colors = 236;
            cinfo->dither_mode = JDITHER_FS;
            break;
        case 3:
            kind = Colour;
            cinfo->out_color_space = JCS_EXT_BGR;  // straight into TPixel24 rows
            break;
        case 4:
            kind = Cmyk;
            cinfo->out_color_space = JCS_CMYK;  // the library turns YCCK into CMYK
            break;
        default:
            throw EJPEG(JERR_CONVERSION_NOTIMPL);
    }
    cinfo->scale_num = unsigned(Eighths);
    cinfo->scale_denom = 8;
    cinfo->dct_method = JDCT_ISLOW;
    cinfo->do_fancy_upsampling = TRUE;
    cinfo->do_block_smoothing = TRUE;
    cinfo->buffered_image = FALSE;

    // Refuse an oversized picture (EDibAllocError) before the library takes its
    // own big buffers; the sink takes its memory at the same point.
    jpeg_calc_output_dimensions(cinfo);
    if (!TDibImage::FitsPixelMemory(int32_t(cinfo->image_width), int32_t(cinfo->image_height), 24))
        throw EDibAllocError("Image too large for pixel memory");
    const auto width = int32_t(cinfo->output_width), height = int32_t(cinfo->output_height);
    Sink.Begin(width, height);

    jpeg_start_decompress(cinfo);
    const int expectedComponents = kind == Colour ? 3 : kind == Cmyk ? 4 : 1;
    if (cinfo->output_components != expectedComponents ||
        cinfo->output_width != JDIMENSION(width) || cinfo->output_height != JDIMENSION(height))
        throw EJPEG(JERR_CONVERSION_NOTIMPL);  // the lines would not hold what comes

    JSAMPARRAY scratch = nullptr;
    TPixel24 greys[256] = {};
    if (kind != Colour)
        scratch =
            (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                        JDIMENSION(width) * JDIMENSION(expectedComponents), 1);
    if (kind == Grey) {
        // The one-pass quantizer's map: 236 levels spread evenly over 0..255.
        for (int i = 0; i < cinfo->actual_number_of_colors && i < 256; ++i) {
            const uint8_t g = cinfo->colormap[0][i];
            greys[i] = MakePixel24(g, g, g);
        }
    }

    while (cinfo->output_scanline < cinfo->output_height) {
        const auto y = int32_t(cinfo->output_scanline);
        TPixel24* line = Sink.LineBuffer(y);
        JSAMPROW target = kind == Colour ? reinterpret_cast<JSAMPROW>(line) : scratch[0];
        // A memory source never suspends, so every call gives a line.
        if (jpeg_read_scanlines(cinfo, &target, 1) != 1) throw EJPEG(JERR_INPUT_EOF);
        if (kind == Grey)
            IndexRowToPixels(target, line, JDIMENSION(width), greys);
        else if (kind == Cmyk && CmykLines)
            CmykLines(target, line, width);
        else if (kind == Cmyk)
            CmykRowToPixels(target, line, JDIMENSION(width));
        Sink.LineDone(y);
    }
    jpeg_finish_decompress(cinfo);
}

namespace {

// Lines straight into the rows of a bottom-up image of the decoded size.
class TImageSink : public TJpegLineSink {
public:
    explicit TImageSink(TDibImage& Image) : image_(Image) {}
    void Begin(int32_t Width, int32_t Height) override { image_.Allocate(Width, Height, 24); }
    TPixel24* LineBuffer(int32_t y) override { return image_.Rows24(image_.AbsHeight - 1 - y); }
    void LineDone(int32_t) override {}

private:
    TDibImage& image_;
};

}  // namespace

std::unique_ptr<TDibImage> DecodeJpeg(const TJpegPicture& Picture)
{
    auto image = std::make_unique<TDibImage>();
    TImageSink sink(*image);
    DecodeJpegLines(Picture, 8, sink);
    return image;
}
