// JPEG reading and writing over libjpeg-turbo; see JpegCodec.h.
//
// libjpeg reports fatal errors through error_exit, which must not return. We
// longjmp back to the function that drives the library and raise EJPEG there.
// So that nothing is skipped by the jump, every driving function keeps its
// libjpeg state in one heap object made before setjmp (its members stay well
// defined across the jump), creates no object with a destructor between setjmp
// and the last library call, and lets that object destroy the decompressor or
// compressor on every way out.
#include "codec/JpegCodec.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "codec/FileSystem.h"
#include "image/HugeBlock.h"

// libjpeg takes its large blocks (the whole-picture coefficient buffers of
// progressive files, its strip buffers) from its system layer, jpeg_get_large
// and jpeg_free_large, which the library itself implements with malloc and free.
// The library calls them through the dynamic linker, so these definitions take
// their place in every program linked with this file: blocks of HugeBlockMin and
// up come mapped for huge pages, which makes a large progressive picture decode
// about a third faster where page faults are dear. Each block starts with a
// header that says how it was obtained, so freeing never depends on the size the
// library passes back. Should a build of the library bind its own definitions,
// those are used and nothing else changes.
namespace {
struct alignas(alignof(std::max_align_t)) TLargeHeader {
    size_t MappedBytes;  // 0: the block came from malloc
};
}  // namespace

extern "C" void* jpeg_get_large(j_common_ptr, size_t Size)
{
    if (Size > SIZE_MAX - sizeof(TLargeHeader)) return nullptr;
    const size_t total = Size + sizeof(TLargeHeader);
    const bool mapped = total >= HugeBlockMin;
    void* start = mapped ? MapHugeBlock(total) : std::malloc(total);
    if (!start) return nullptr;
    auto* header = new (start) TLargeHeader{mapped ? total : 0};
    return header + 1;
}

extern "C" void jpeg_free_large(j_common_ptr, void* Object, size_t)
{
    if (!Object) return;
    TLargeHeader* header = static_cast<TLargeHeader*>(Object) - 1;
    if (header->MappedBytes)
        UnmapHugeBlock(header, header->MappedBytes);
    else
        std::free(header);
}

EJPEG::EJPEG(int Code) : std::runtime_error("JPEG error #" + std::to_string(Code)), Code(Code) {}

namespace {

// The error manager first, so libjpeg's pointer to it is a pointer to the trap.
struct TErrorTrap {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

void ErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<TErrorTrap*>(cinfo->err)->Jump, 1);
}

// Warnings (corrupt data stepped over, data ending early) are not errors here,
// and nothing is ever printed.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

jpeg_error_mgr* InstallTrap(TErrorTrap& Trap)
{
    jpeg_std_error(&Trap.Manager);
    Trap.Manager.error_exit = ErrorExit;
    Trap.Manager.emit_message = EmitMessage;
    Trap.Manager.output_message = OutputMessage;
    return &Trap.Manager;
}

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

// The compressor writes into Output through a destination of our own: the
// stream is returned as that vector, and it is freed with the object on every
// path. (jpeg_mem_dest's buffer cannot be freed reliably after an error once it
// has grown: the caller's pointer still names the first, already freed block.)
struct TCompressor {
    TErrorTrap Trap;
    jpeg_compress_struct Info;
    jpeg_destination_mgr Destination;
    TFileBytes Output;

    TCompressor()
    {
        std::memset(&Info, 0, sizeof(Info));
        std::memset(&Destination, 0, sizeof(Destination));
        Info.err = InstallTrap(Trap);
    }
    ~TCompressor() { jpeg_destroy_compress(&Info); }
    TCompressor(const TCompressor&) = delete;
    TCompressor& operator=(const TCompressor&) = delete;
};

constexpr size_t FirstOutputSize = 64 * 1024;

// Grows the output to Size bytes and points the library at the part after
// Used. Runs inside libjpeg, so an allocation failure goes out through the
// error manager, never as a C++ exception.
void GrowOutput(j_compress_ptr cinfo, size_t Used, size_t Size)
{
    auto* c = static_cast<TCompressor*>(cinfo->client_data);
    bool grown = true;
    try {
        c->Output.resize(Size);
    } catch (const std::bad_alloc&) {
        grown = false;
    } catch (const std::length_error&) {
        grown = false;
    }
    if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    c->Destination.next_output_byte = c->Output.data() + Used;
    c->Destination.free_in_buffer = Size - Used;
}

void InitOutput(j_compress_ptr cinfo)
{
    // A quarter of a byte per pixel holds most photographs at the usual
    // qualities, so the stream seldom has to move while it grows.
    const size_t guess = size_t(cinfo->image_width) * cinfo->image_height / 4;
    GrowOutput(cinfo, 0, std::max(FirstOutputSize, std::min(guess, size_t(64) << 20)));
}

// Called only when the buffer is full.
boolean EmptyOutput(j_compress_ptr cinfo)
{
    const size_t used = static_cast<TCompressor*>(cinfo->client_data)->Output.size();
    GrowOutput(cinfo, used, used * 2);
    return TRUE;
}

void TermOutput(j_compress_ptr cinfo)
{
    auto* c = static_cast<TCompressor*>(cinfo->client_data);
    c->Output.resize(c->Output.size() - c->Destination.free_in_buffer);
    c->Destination.free_in_buffer = 0;
}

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

void DecodeJpegLines(const TJpegPicture& Picture, int32_t Eighths, TJpegLineSink& Sink)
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
    if (cinfo->output_components != expectedComponents || cinfo->output_width != JDIMENSION(width) ||
        cinfo->output_height != JDIMENSION(height))
        throw EJPEG(JERR_CONVERSION_NOTIMPL);  // the lines would not hold what comes

    JSAMPARRAY scratch = nullptr;
    TPixel24 greys[256] = {};
    if (kind != Colour)
        scratch = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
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

struct TJpegLineEncoderState {
    TCompressor C;
};

TJpegLineEncoder::TJpegLineEncoder(int32_t Width, int32_t Height, int32_t Quality)
{
    if (Width <= 0 || Height <= 0)
        throw std::invalid_argument("An image of zero width or height is not encoded");
    state_ = std::make_unique<TJpegLineEncoderState>();
    TCompressor* c = &state_->C;
    j_compress_ptr cinfo = &c->Info;
    if (setjmp(c->Trap.Jump)) throw EJPEG(c->Trap.Manager.msg_code);

    jpeg_create_compress(cinfo);
    cinfo->client_data = c;
    c->Destination.init_destination = InitOutput;
    c->Destination.empty_output_buffer = EmptyOutput;
    c->Destination.term_destination = TermOutput;
    cinfo->dest = &c->Destination;

    cinfo->image_width = JDIMENSION(Width);
    cinfo->image_height = JDIMENSION(Height);
    cinfo->input_components = 3;
    // TPixel24 lines as they are; the stream equals that of RGB input.
    cinfo->in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, Quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
}

TJpegLineEncoder::~TJpegLineEncoder() = default;

void TJpegLineEncoder::WriteLine(const TPixel24* Pixels)
{
    TCompressor* c = &state_->C;
    j_compress_ptr cinfo = &c->Info;
    if (cinfo->next_scanline >= cinfo->image_height)
        throw std::logic_error("More lines than the picture has");
    if (setjmp(c->Trap.Jump)) throw EJPEG(c->Trap.Manager.msg_code);
    // The library only reads the lines it is handed.
    JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<TPixel24*>(Pixels));
    jpeg_write_scanlines(cinfo, &row, 1);
}

TFileBytes TJpegLineEncoder::Finish()
{
    TCompressor* c = &state_->C;
    j_compress_ptr cinfo = &c->Info;
    if (cinfo->next_scanline < cinfo->image_height)
        throw std::logic_error("Lines missing from the picture");
    if (setjmp(c->Trap.Jump)) throw EJPEG(c->Trap.Manager.msg_code);
    jpeg_finish_compress(cinfo);
    return std::move(c->Output);
}

TFileBytes EncodeJpeg(const TDibImage& Image, int32_t Quality)
{
    if (Image.Bpp() != 24) throw std::invalid_argument("EncodeJpeg needs a 24-bit image");
    TJpegLineEncoder encoder(Image.Width(), Image.AbsHeight, Quality);
    // Top line of the picture first, whichever way the rows are stored.
    const bool bottomUp = Image.Height() > 0;
    const int32_t top = Image.AbsHeight - 1;
    for (int32_t line = 0; line < Image.AbsHeight; ++line)
        encoder.WriteLine(Image.Rows24(bottomUp ? top - line : line));
    return encoder.Finish();
}

void SaveJpegFile(const TDibImage& Image, int32_t Quality, const std::string& Path)
{
    // Encode first: a failed encoding leaves the file system untouched.
    const TFileBytes stream = EncodeJpeg(Image, Quality);
    WriteFileReplacing(Path, stream.data(), stream.size());
}
