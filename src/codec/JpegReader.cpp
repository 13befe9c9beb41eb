// Reading JPEG files; see JpegReader.h. Fatal library errors go through the
// trap of JpegTrap.h and come out as EJPEG.
#include "codec/JpegReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "codec/JpegTrap.h"
#include "io/FileSystem.h"

namespace {

// Stops a decode whose file has too many scans, or whose run was asked to stop.
// The library calls it before each piece of input it absorbs (a row of blocks,
// a marker) and before each output row, so a stop ends even the decode of a huge
// picture within milliseconds.
struct TWatchMonitor {
    jpeg_progress_mgr Manager;  // first, so the library's pointer is ours
    const TJpegWatch* Watch = nullptr;
};

void WatchProgress(j_common_ptr cinfo)
{
    const TJpegWatch& watch = *reinterpret_cast<TWatchMonitor*>(cinfo->progress)->Watch;
    const int scans = reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number;
    if (scans > watch.MaxScans) {
        std::snprintf(reinterpret_cast<TErrorTrap*>(cinfo->err)->Message, JMSG_LENGTH_MAX,
                      "The file has more than %d scans", int(watch.MaxScans));
        JumpOut(cinfo, TTrapJump::ScanLimit);
    }
    if (!watch.StopRequested) return;
    bool stop = true;  // a question that fails counts as a stop
    try {
        stop = watch.StopRequested();
    } catch (...) {
    }
    if (stop) JumpOut(cinfo, TTrapJump::Stopped);
}

// A zeroed struct is safe to destroy even when jpeg_create_decompress never ran
// or failed half way: jpeg_destroy only releases what cinfo->mem holds.
struct TDecompressor {
    TErrorTrap Trap;
    jpeg_decompress_struct Info;
    TWatchMonitor Monitor;

    TDecompressor()
    {
        std::memset(&Info, 0, sizeof(Info));
        std::memset(&Monitor.Manager, 0, sizeof(Monitor.Manager));
        Info.err = InstallTrap(Trap);
    }
    ~TDecompressor() { jpeg_destroy_decompress(&Info); }
    TDecompressor(const TDecompressor&) = delete;
    TDecompressor& operator=(const TDecompressor&) = delete;
};

// The header of a file read straight from the file: a segment the header does
// not need (EXIF, a colour profile, a thumbnail) is skipped by seeking, so only
// a few kilobytes are read whatever the file holds. Ends as the library's memory
// source does: with a warning and a made-up end-of-image marker.
struct TFileSource {
    jpeg_source_mgr Manager;  // first, so the library's pointer is ours
    TReadFile* File = nullptr;
    uint64_t Position = 0;  // in the file, after what Buffer holds
    JOCTET Buffer[16384];
};

void InitFileSource(j_decompress_ptr) {}
void TermFileSource(j_decompress_ptr) {}

boolean FillFromFile(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<TFileSource*>(cinfo->src);
    size_t n = src->File->Read(src->Buffer, sizeof(src->Buffer));
    src->Position += n;
    if (n == 0) {
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->Buffer[0] = 0xFF;
        src->Buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->Manager.next_input_byte = src->Buffer;
    src->Manager.bytes_in_buffer = n;
    return TRUE;
}

void SkipInFile(j_decompress_ptr cinfo, long Count)
{
    auto* src = reinterpret_cast<TFileSource*>(cinfo->src);
    if (Count <= 0) return;
    if (size_t(Count) <= src->Manager.bytes_in_buffer) {
        src->Manager.next_input_byte += Count;
        src->Manager.bytes_in_buffer -= size_t(Count);
        return;
    }
    src->Position += uint64_t(Count) - src->Manager.bytes_in_buffer;
    src->File->Seek(src->Position);
    src->Manager.bytes_in_buffer = 0;
}

// What the header tells, once jpeg_read_header has read it: the size, and the
// coefficient buffers a multi-scan file needs (as the library sizes them: each
// component's blocks rounded up to whole sampling units, 128 bytes a block, and
// a row pointer a row).
void TakeHeader(j_decompress_ptr cinfo, TJpegPicture& Picture)
{
    // The library caps both at 65500, so they fit.
    Picture.Width = int32_t(cinfo->image_width);
    Picture.Height = int32_t(cinfo->image_height);
    Picture.Components = cinfo->num_components;
    Picture.CoefficientBytes = 0;
    if (!jpeg_has_multiple_scans(cinfo)) return;
    for (int c = 0; c < cinfo->num_components; ++c) {
        const jpeg_component_info& comp = cinfo->comp_info[c];
        const auto roundUp = [](uint64_t v, uint64_t m) { return m ? (v + m - 1) / m * m : v; };
        const uint64_t columns = roundUp(comp.width_in_blocks, uint64_t(comp.h_samp_factor));
        const uint64_t rows = roundUp(comp.height_in_blocks, uint64_t(comp.v_samp_factor));
        Picture.CoefficientBytes += rows * (columns * sizeof(JBLOCK) + sizeof(JBLOCKROW));
    }
}

enum class TOutputKind { Colour, Grey, Cmyk };

// Asks the library for rows the sink can take, at Eighths/8: BGR straight into
// TPixel24 rows, grey quantized to 236 levels, CMYK (YCCK turned into CMYK by
// the library). Calls nothing that can jump.
TOutputKind SetOutput(j_decompress_ptr cinfo, int32_t Eighths)
{
    TOutputKind kind = TOutputKind::Colour;
    switch (cinfo->num_components) {
        case 1:
            kind = TOutputKind::Grey;
            cinfo->out_color_space = JCS_GRAYSCALE;
            cinfo->quantize_colors = TRUE;
            cinfo->desired_number_of_colors = 236;
            cinfo->dither_mode = JDITHER_FS;
            break;
        case 3:
            cinfo->out_color_space = JCS_EXT_BGR;
            break;
        case 4:
            kind = TOutputKind::Cmyk;
            cinfo->out_color_space = JCS_CMYK;
            break;
        default:
            throw EJPEG(JERR_CONVERSION_NOTIMPL, "Pictures of " +
                                                     std::to_string(cinfo->num_components) +
                                                     " components are not read");
    }
    cinfo->scale_num = unsigned(Eighths);
    cinfo->scale_denom = 8;
    cinfo->dct_method = JDCT_ISLOW;
    cinfo->do_fancy_upsampling = TRUE;
    cinfo->do_block_smoothing = TRUE;
    cinfo->buffered_image = FALSE;
    return kind;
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

    picture.FileBytes = picture.Data.size();
    const auto d = std::make_unique<TDecompressor>();
    j_decompress_ptr cinfo = &d->Info;
    if (setjmp(d->Trap.Jump)) RaiseTrapped(d->Trap);
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, picture.Data.data(), static_cast<unsigned long>(picture.Data.size()));
    jpeg_read_header(cinfo, TRUE);
    TakeHeader(cinfo, picture);
    return picture;
}

TJpegPicture LoadJpegFile(const std::string& Path)
{
    return JpegFromMemory(ReadWholeFile(Path));
}

TJpegPicture OpenJpegFile(const std::string& Path, bool Strict)
{
    TJpegPicture picture;
    picture.File = std::make_shared<TReadFile>(Path);
    picture.FileBytes = picture.File->Size();
    if (picture.FileBytes == 0) return picture;  // 0 x 0, as from memory

    const auto d = std::make_unique<TDecompressor>();
    const auto source = std::make_unique<TFileSource>();
    j_decompress_ptr cinfo = &d->Info;
    d->Trap.Strict = Strict;
    if (setjmp(d->Trap.Jump)) RaiseTrapped(d->Trap);
    jpeg_create_decompress(cinfo);
    source->File = picture.File.get();
    source->Manager.init_source = InitFileSource;
    source->Manager.fill_input_buffer = FillFromFile;
    source->Manager.skip_input_data = SkipInFile;
    source->Manager.resync_to_restart = jpeg_resync_to_restart;
    source->Manager.term_source = TermFileSource;
    cinfo->src = &source->Manager;
    jpeg_read_header(cinfo, TRUE);
    TakeHeader(cinfo, picture);
    return picture;
}

void ReadJpegBytes(TJpegPicture& Picture)
{
    if (!Picture.File) return;
    Picture.File->Seek(0);
    // A file that grew since it was opened is read as far as it was then.
    Picture.Data.resize(size_t(Picture.FileBytes));
    Picture.Data.resize(Picture.File->Read(Picture.Data.data(), Picture.Data.size()));
    Picture.File.reset();
}

uint64_t JpegDecodeBytes(const TJpegPicture& Picture, int32_t Eighths)
{
    // The library's strips (a band of component rows for the inverse DCT and
    // the upsampling, colour conversion, dithering) hold a few dozen bytes per
    // pixel of an output row; bounded here with room to spare, and checked
    // against the library's real demand in the tests.
    const uint64_t width = uint64_t(JpegScaledSide(Picture.Width, Eighths));
    return Picture.CoefficientBytes + width * 256 + (uint64_t(1) << 20);
}

int32_t JpegScaledSide(int32_t Side, int32_t Eighths)
{
    return int32_t((int64_t(Side) * Eighths + 7) / 8);
}

void DecodeJpegLines(const TJpegPicture& Picture, int32_t Eighths, TJpegLineSink& Sink,
                     const TJpegWatch& Watch, uint64_t MemoryLimit,
                     std::vector<std::string>* Warnings, const TCmykLineConverter& CmykLines)
{
    if (Eighths < 1 || Eighths > 8) throw std::invalid_argument("Decode scale out of 1..8 eighths");
    const auto d = std::make_unique<TDecompressor>();
    j_decompress_ptr cinfo = &d->Info;
    d->Trap.Strict = Watch.Strict;
    // The warnings met so far are handed on however the decode ends.
    struct TKeepWarnings {
        const TErrorTrap& Trap;
        std::vector<std::string>* Out;
        ~TKeepWarnings()
        {
            if (Out) *Out = Trap.Warnings;
        }
    } keep{d->Trap, Warnings};
    if (setjmp(d->Trap.Jump)) RaiseTrapped(d->Trap);

    jpeg_create_decompress(cinfo);
    // Whole-image coefficient buffers (progressive and multi-scan files) may not
    // take more than an image's pixel memory may, nor more than the memory the
    // picture may have; a bigger demand fails in jpeg_start_decompress with
    // JERR_NO_BACKING_STORE instead of exhausting the machine on a small file
    // that declares a huge picture.
    uint64_t coefficientLimit = TDibImage::MaxPixelMemory;
    if (MemoryLimit > 0 && MemoryLimit < coefficientLimit) coefficientLimit = MemoryLimit;
    cinfo->mem->max_memory_to_use = long(coefficientLimit);
    d->Monitor.Watch = &Watch;
    d->Monitor.Manager.progress_monitor = WatchProgress;
    cinfo->progress = &d->Monitor.Manager;
    // An empty buffer would raise JERR_INPUT_EMPTY here. Data that ends early is
    // completed with an end-of-image marker by the library (a warning only).
    if (Picture.Data.empty()) throw EJPEG(JERR_INPUT_EMPTY, "The file is empty");
    jpeg_mem_src(cinfo, Picture.Data.data(), static_cast<unsigned long>(Picture.Data.size()));
    jpeg_read_header(cinfo, TRUE);
    // The header read from the file must be the one decoded: the steps planned
    // for its size.
    if (cinfo->image_width != JDIMENSION(Picture.Width) ||
        cinfo->image_height != JDIMENSION(Picture.Height))
        throw EJPEG(JERR_CONVERSION_NOTIMPL, "The file changed while it was read");

    const TOutputKind kind = SetOutput(cinfo, Eighths);

    // Refuse an oversized picture (EDibAllocError) before the library takes its
    // own big buffers; the sink takes its memory at the same point.
    jpeg_calc_output_dimensions(cinfo);
    if (!TDibImage::FitsPixelMemory(int32_t(cinfo->image_width), int32_t(cinfo->image_height), 24))
        throw EDibAllocError("Image too large for pixel memory");
    const auto width = int32_t(cinfo->output_width), height = int32_t(cinfo->output_height);
    Sink.Begin(width, height);

    jpeg_start_decompress(cinfo);
    const int expectedComponents = kind == TOutputKind::Colour ? 3
                                   : kind == TOutputKind::Cmyk ? 4
                                                               : 1;
    if (cinfo->output_components != expectedComponents ||
        cinfo->output_width != JDIMENSION(width) || cinfo->output_height != JDIMENSION(height))
        throw EJPEG(JERR_CONVERSION_NOTIMPL,
                    "Unsupported color conversion request");  // the lines would not hold it

    JSAMPARRAY scratch = nullptr;
    TPixel24 greys[256] = {};
    if (kind != TOutputKind::Colour)
        scratch =
            (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                        JDIMENSION(width) * JDIMENSION(expectedComponents), 1);
    if (kind == TOutputKind::Grey) {
        // The one-pass quantizer's map: 236 levels spread evenly over 0..255.
        for (int i = 0; i < cinfo->actual_number_of_colors && i < 256; ++i) {
            const uint8_t g = cinfo->colormap[0][i];
            greys[i] = MakePixel24(g, g, g);
        }
    }

    while (cinfo->output_scanline < cinfo->output_height) {
        const auto y = int32_t(cinfo->output_scanline);
        TPixel24* line = Sink.LineBuffer(y);
        JSAMPROW target =
            kind == TOutputKind::Colour ? reinterpret_cast<JSAMPROW>(line) : scratch[0];
        // A memory source never suspends, so every call gives a line.
        if (jpeg_read_scanlines(cinfo, &target, 1) != 1)
            throw EJPEG(JERR_INPUT_EOF, "Premature end of input file");
        if (kind == TOutputKind::Grey)
            IndexRowToPixels(target, line, JDIMENSION(width), greys);
        else if (kind == TOutputKind::Cmyk && CmykLines)
            CmykLines(target, line, width);
        else if (kind == TOutputKind::Cmyk)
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
