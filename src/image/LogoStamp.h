// Stamping a logo into one corner of a picture with a colour key and a
// translucency level: into a whole image, or into its lines as they pass.
#pragma once

#include <cstdint>
#include <vector>

#include "image/DibImage.h"

enum class LogoOutcome { Added, TooBig };

// How a logo is stamped, worked out once for a run.
struct TLogoStyle {
    int32_t Corner = 0;  // 0 top left, 1 top right, 2 bottom left, 3 bottom right; other: top left
    bool UseKey = false;
    TPixel24 Key{0, 0, 0};  // logo pixels of this colour leave the picture as it is
    int32_t Level = 0;      // the picture's weight against the logo, in 256ths (0..256)
};

// Translucency index (0 = solid .. 20 = 100 %) to the picture's weight in 256ths:
// index x 12.75 to the nearest integer, ties to even. Outside 0..256 (no item
// selected gives -13) it is taken to the nearer end.
int32_t LevelOfAlphaIndex(int32_t alphaIndex);

// The style for a corner, a colour key (its values taken by their low 8 bits)
// and a translucency index (0 = solid .. 20 = 100 %; a level outside 0..256,
// as -1 for no selection gives, is taken to the nearer end).
TLogoStyle LogoStyleOf(int32_t corner, bool useKey, int32_t keyRed, int32_t keyGreen,
                       int32_t keyBlue, int32_t alphaIndex);

// The picture's weight in 256ths for a translucency of Percent (0 solid .. 100):
// Percent x 255 / 100 to the nearest integer, ties to even, taken to 0..256. A
// multiple of 5 gives exactly the level of its index, Percent / 5 x 12.75.
int32_t LevelOfAlphaPercent(int32_t Percent);
// Where the logo's top-left pixel goes in a Width x Height picture (x from the
// left, y from the top) for a corner: 0 or no item top left, 1 top right, 2
// bottom left, 3 bottom right. False when the logo does not fit: it is not stamped.
bool LogoPosition(int32_t Width, int32_t Height, const TDibImage& logo, int32_t corner, int32_t& x,
                  int32_t& y);

// Stamps logo into result in the style of LogoStyleOf; TooBig (and result left
// as it was) when the logo is wider or taller than result.
LogoOutcome StampLogo(TDibImage& result, const TDibImage& logo, int32_t corner, bool useKey,
                      int32_t keyRed, int32_t keyGreen, int32_t keyBlue, int32_t alphaIndex);

// Copies every logo pixel that differs from key to the same picture position in patch.
void StampKeyed(const TDibImage& logo, TDibImage& patch, TPixel24 key);

// StampLogo for a picture that passes one line at a time and is never held whole:
// each line gets the bytes StampLogo gives the same line of the whole picture.
class TLineStamp {
public:
    // In the style's corner of a width x height picture; TooBig when it does not fit.
    TLineStamp(const TDibImage& logo, int32_t width, int32_t height, const TLogoStyle& style);
    // With its top-left corner at (x, top) of a picture that holds the whole logo
    // there (the caller has checked; the style's corner is not used).
    TLineStamp(const TDibImage& logo, const TLogoStyle& style, int32_t x, int32_t top);
    LogoOutcome Outcome() const { return outcome_; }
    // Picture line y (0 = top) of width pixels, stamped in place where the logo
    // covers it.
    void StampLine(int32_t y, TPixel24* line);

private:
    const TDibImage& logo_;
    TLogoStyle style_;
    LogoOutcome outcome_ = LogoOutcome::TooBig;
    int32_t x_ = 0, y_ = 0;
    std::vector<TPixel24> stamped_;
};
