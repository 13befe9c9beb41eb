// A light unsharp mask for a picture just shrunk, line by line: each channel is
// pushed away from its Gaussian-blurred surroundings wherever it stands out from
// them by more than a small threshold, which brings back the crispness a shrink
// takes off edges while leaving smooth areas and faint noise alone.
//
// Strength: the web-typical unsharp mask for pictures shrunk for screens.
//
// | parameter | default | meaning |
// |---|---|---|
// | Radius | 0.75 px | Gaussian sigma of the blur, in result pixels; taps reach ceil(3 sigma) |
// | Amount | 0.75 | how much of the difference from the blur is added (0 to 4) |
// | Threshold | 0.008 | of full scale (about 2 levels): smaller differences are left as they are |
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "image/DibImage.h"
#include "image/LineOut.h"
#include "image/VectorCode.h"

struct TSharpenStrength {
    double Radius = 0.75;
    double Amount = 0.75;
    double Threshold = 0.008;
};

struct TLineSharpenState;

// The unsharp mask over a w x h picture fed one line at a time, top line first;
// result line i is handed to out once line i + r is in, r being the reach of
// the taps whose weights are not 0 (2 at the default radius); the last line
// hands on every line left. Edges repeat the edge pixels.
//
// The arithmetic: per axis the Gaussian's values at -r..r (r = ceil(3 sigma))
// are divided by their sum, scaled by 2^10 and rounded (half away from zero),
// and what that leaves over of 2^10 goes to the centre. The blur is then an
// exact integer in 2^-20 of a level, rounded half up to 2^-12: D = 4096 * v -
// blur. Where |D| < round(Threshold * 255 * 4096) the value stays v; elsewhere
// it becomes v + ((D * round(Amount * 256) + 2^19) >> 20), clamped to 0..255.
class TLineSharpen {
public:
    // Raises std::invalid_argument for a side below 1, a radius outside 0.1..20,
    // an amount outside 0..4 or a threshold outside 0..1.
    TLineSharpen(int32_t w, int32_t h, const TSharpenStrength& strength = TSharpenStrength(),
                 TVectorCode code = TVectorCode::Best);
    ~TLineSharpen();
    TLineSharpen(const TLineSharpen&) = delete;
    TLineSharpen& operator=(const TLineSharpen&) = delete;

    // The next line of w pixels. Raises std::logic_error past the last line.
    void AddLine(const TPixel24* pixels, TLineOut& out);

private:
    std::unique_ptr<TLineSharpenState> state_;
};

// The whole-picture form, in place on a 24-bit image.
void SharpenImage(TDibImage& image, const TSharpenStrength& strength = TSharpenStrength(),
                  TVectorCode code = TVectorCode::Best);
