// Writing JPEG files; see JpegWriter.h. Fatal library errors go through the
// trap of JpegTrap.h and come out as EJPEG.
#include "codec/JpegWriter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#include "codec/JpegTrap.h"
#include "io/FileSystem.h"

namespace {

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

constexpr size_t FirstOutputSize = size_t(64) * 1024;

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

}  // namespace

struct TJpegLineEncoderState {
    TCompressor C;
};

TJpegLineEncoder::TJpegLineEncoder(int32_t Width, int32_t Height, int32_t Quality,
                                   TJpegWriteCoding Coding)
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
    // Only what is asked for is changed, so the baseline stream stays as it was.
    if (Coding.Progressive) jpeg_simple_progression(cinfo);
    if (Coding.OptimizeTables) cinfo->optimize_coding = TRUE;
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
