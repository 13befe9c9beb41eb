// Stamping a logo into one corner of a picture with a colour key and a
// translucency level: into a whole image, or into its lines as they pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/DibImage.h"

enum class LogoOutcome { Added, TooBig };

LogoOutcome StampLogo(TDibImage& result, const TDibImage& logo, int32_t corner, bool useKey,
                      int32_t keyRed, int32_t keyGreen, int32_t keyBlue, int32_t alphaIndex);

// Copies every logo pixel that differs from key to the same picture position in patch.
void StampKeyed(const TDibImage& logo, TDibImage& patch, TPixel24 key);

// StampLogo for a picture that passes one line at a time and is never held whole:
// each line gets the bytes StampLogo gives the same line of the whole picture.
class TLineStamp {
public:
    TLineStamp(const TDibImage& logo, int32_t width, int32_t height, int32_t corner, bool useKey,
               int32_t keyRed, int32_t keyGreen, int32_t keyBlue, int32_t alphaIndex);
    LogoOutcome Outcome() const { return outcome_; }
    // Picture line y (0 = top) of width pixels, stamped in place where the logo
    // covers it.
    void StampLine(int32_t y, TPixel24* line);

private:
    const TDibImage& logo_;
    LogoOutcome outcome_ = LogoOutcome::TooBig;
    int32_t x_ = 0, y_ = 0;
    bool useKey_;
    TPixel24 key_;
    int32_t level_;
    std::vector<TPixel24> stamped_;
};
