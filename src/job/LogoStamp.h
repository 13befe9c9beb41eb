// The logo of a run: loaded once from its bitmap file and converted to 24 bits,
// then stamped into one corner of every picture with the colour key and the
// translucency level.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/DibImage.h"

enum class LogoOutcome { Added, TooBig };

// LoadBmpFile then ConvertToDepth(24). Any failure escapes as an error.
void LoadLogo(const std::string& path, TDibImage& logo);

// Where the logo's top-left pixel goes in a Width x Height picture (x from the
// left, y from the top) for a corner: 0 or no item top left, 1 top right, 2
// bottom left, 3 bottom right. False when the logo does not fit: it is not stamped.
bool LogoPosition(int32_t Width, int32_t Height, const TDibImage& logo, int32_t corner, int32_t& x,
                  int32_t& y);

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
