// Stamping a logo that carries its own alpha (a PNG logo, or any logo once scaled)
// into a picture line by line: each logo pixel is mixed with the picture by its own
// alpha times the run's translucency, in 8-bit integer arithmetic.
#pragma once

#include <cstdint>
#include <vector>

#include "image/DibImage.h"

// The logo as 32 bits a pixel with straight alpha, the form ResizeAlpha and
// TAlphaStamp take: a 24-bit logo becomes opaque, a 32-bit one (the PNG reader's)
// keeps its alpha. With UseKey every pixel whose colour equals Key becomes fully
// transparent; done before any scaling, the key's colour never reaches an edge.
// Result is (re)allocated bottom-up at the logo's size. Raises std::invalid_argument
// for other depths.
void MakeAlphaLogo(const TDibImage& Logo, bool UseKey, TPixel24 Key, TDibImage& Result);

// The colour key on a logo that has its alpha already (32 bits, straight), in
// place, so that a large logo is never held twice: every pixel whose colour equals
// Key becomes fully transparent, as MakeAlphaLogo makes it. Raises
// std::invalid_argument for other depths.
void ClearKeyColour(TDibImage& Logo, TPixel24 Key);

// A logo made ready for stamping at one translucency, once per logo size and run;
// stamping changes nothing in it, so pictures worked on at once can share one.
//
// With Level the picture's weight in 256ths that the bitmap stamp takes for the
// translucency (LevelOfAlphaIndex: 0 for 0 %, 128 for 50 %, 255 for 100 %), a logo
// pixel of alpha a gets the weight
//   w = a * (256 - Level) / 255 in 256ths, to the nearest integer, halves up,
// and every byte of the picture becomes
//   D = (P * (256 - w) + L * w + 128) >> 8,
// P the picture's byte, L the logo's: the mix to the nearest integer, halves up. A
// transparent pixel leaves the picture exactly as it was, an opaque one at 0 %
// translucency gives exactly the logo's colour, and every byte lies within one level
// of the exact mix P + (L - P) * a / 255 * (1 - Level / 256).
class TAlphaStamp {
public:
    // Logo: 32 bits, straight alpha, at least 1 x 1. Level: the picture's weight in
    // 256ths; a level outside 0..256 is taken to the nearer end, as the bitmap
    // stamp does.
    TAlphaStamp(const TDibImage& Logo, int32_t Level);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

    // Picture line y (0 = top) of a picture in which the logo's top-left corner
    // lies at (X, Top): the pixels of Line under the logo are mixed in place; a
    // line the logo does not cover stays as it is. The logo must lie wholly inside
    // the picture (PlaceLogo gives such a place).
    void StampLine(int32_t X, int32_t Top, int32_t y, TPixel24* Line) const;

private:
    // Per logo pixel: each colour byte times w plus the rounding half, and the
    // picture's share 256 - w. The largest sum, 255 * 256 + 128, fits 16 bits.
    struct TMix {
        uint16_t Blue, Green, Red, Keep;
    };
    int32_t width_ = 0, height_ = 0;
    std::vector<TMix> mix_;  // logo lines from the top
    // Per logo line, the columns from the first to past the last pixel that is not
    // fully transparent: the stamp skips the clear ends of each line.
    std::vector<int32_t> first_, end_;
};

// TAlphaStamp on a whole 24-bit picture, line by line.
void StampAlphaImage(TDibImage& Picture, const TAlphaStamp& Stamp, int32_t X, int32_t Top);
