// libFuzzer target: arbitrary bytes through the JPEG header reader and decoder,
// a decoded picture back through the encoder, and the decode again with a scan
// limit, strict or not, at a scale. Refusals (EJPEG,
// EDibAllocError) are expected; anything else, or any memory fault, is a find.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSeeds.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"

QUORVIA_SEEDS(fuzzseeds::WriteJpegSeeds(dir))

namespace {

// Lines that go nowhere: the decode with a watch is what is fuzzed.
class TDropLines : public TJpegLineSink {
public:
    void Begin(int32_t Width, int32_t) override { line_.resize(size_t(Width)); }
    TPixel24* LineBuffer(int32_t) override { return line_.data(); }
    void LineDone(int32_t) override {}

private:
    std::vector<TPixel24> line_;
};

// The decode as the batch runs it, at a scale, strict or not, with a scan limit
// low enough that files reach it.
void WatchedDecode(const TJpegPicture& Picture, size_t Size)
{
    TJpegWatch watch;
    watch.Strict = Size % 2 == 1;
    watch.MaxScans = 1 + int(Size % 12);
    TDropLines lines;
    std::vector<std::string> warnings;
    try {
        DecodeJpegLines(Picture, 1 + int(Size % 8), lines, watch, 0, &warnings);
    } catch (const EJpegRefused&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    try {
        const TJpegPicture picture = JpegFromMemory(TFileBytes(Data, Data + Size));
        // Big pictures cost time, not coverage; the size limits have their own
        // tests.
        if (int64_t(picture.Width) * picture.Height > 1024 * 1024) return 0;
        const std::unique_ptr<TDibImage> image = DecodeJpeg(picture);
        if (image->Width() > 0 && image->AbsHeight > 0) EncodeJpeg(*image, 1 + int(Size % 100));
        WatchedDecode(picture, Size);
    } catch (const EJPEG&) {
    } catch (const EDibAllocError&) {
    }
    return 0;
}
