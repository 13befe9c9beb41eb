// libFuzzer target: arbitrary bytes through the JPEG header reader and decoder,
// and a decoded picture back through the encoder. Refusals (EJPEG,
// EDibAllocError) are expected; anything else, or any memory fault, is a find.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSeeds.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"

QUORVIA_SEEDS(fuzzseeds::WriteJpegSeeds(dir))

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    try {
        const TJpegPicture picture = JpegFromMemory(TFileBytes(Data, Data + Size));
        // Big pictures cost time, not coverage; the size limits have their own
        // tests.
        if (int64_t(picture.Width) * picture.Height > 1024 * 1024) return 0;
        const std::unique_ptr<TDibImage> image = DecodeJpeg(picture);
        if (image->Width() > 0 && image->AbsHeight > 0) EncodeJpeg(*image, 1 + int(Size % 100));
    } catch (const EJPEG&) {
    } catch (const EDibAllocError&) {
    }
    return 0;
}
