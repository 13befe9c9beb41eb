// Arbitrary bytes through the whole-picture kernels of one picture: header,
// decode, the target sizes of every aspect rule, resize, a keyed translucent logo
// in every corner, and the encode into memory. Refusals are errors the run
// reports; anything else, or any memory fault, is a find.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSeeds.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"
#include "image/LogoStamp.h"
#include "image/Resample.h"
#include "steps/ResizeStep.h"

QUORVIA_SEEDS(fuzzseeds::WriteJpegSeeds(dir))

namespace {

const TDibImage& SmallLogo()
{
    static TDibImage logo;
    if (!logo.Bits) {
        logo.Allocate(5, 3, 24);
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t c = 0; c < 5; ++c)
                logo.Rows24(r)[c] =
                    (r + c) % 2 ? MakePixel24(206, 231, 255) : MakePixel24(20, 40, 120);
    }
    return logo;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    std::unique_ptr<TDibImage> source;
    try {
        const TJpegPicture picture = JpegFromMemory(TFileBytes(Data, Data + Size));
        // Large pictures cost time, not coverage; the size limits have their own tests.
        if (int64_t(picture.Width) * picture.Height > 512 * 512) return 0;
        source = DecodeJpeg(picture);
    } catch (const EJPEG&) {
        return 0;
    } catch (const EDibAllocError&) {
        return 0;
    }

    // The last bytes choose the target: width and height texts, and the aspect rule.
    const uint8_t a = Size ? Data[Size - 1] : 0, b = Size > 1 ? Data[Size - 2] : 0;
    const TTargetRule rule{(a ^ b) % 3, int(a) - 16, int(b) - 16};
    const TTargetSize target = ComputeTargetSize(rule, source->Width(), source->AbsHeight);
    if (target.TW <= 0 || target.TH <= 0 || int64_t(target.TW) * target.TH > 1024 * 1024) return 0;

    TDibImage result;
    ResizeToTarget(*source, result, target.TW, target.TH);
    StampLogo(result, SmallLogo(), int32_t(a % 5) - 1, (b & 1) != 0, 206, 231, 255,
              int32_t(b % 22) - 1);
    const TFileBytes out = EncodeJpeg(result, 1 + int(a % 100));
    if (out.size() < 2 || out[0] != 0xFF || out[1] != 0xD8) __builtin_trap();
    return 0;
}
