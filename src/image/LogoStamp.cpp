// Stamping the logo into one corner of a result image: the picture under the
// corner is saved, the logo (all of it, or its pixels that differ from the key)
// is put over a copy, the two are mixed at the translucency level and the patch
// goes back. The line stamp gives each line the same bytes without the copies.
// Logo pixels are taken by picture position, so a top-down logo is stamped
// exactly like the same logo stored bottom-up.
#include "image/LogoStamp.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/Rounding.h"
#include "image/DibBlend.h"

namespace {

// The storage row of picture line y (0 is the top line).
inline int32_t RowOfLine(const TDibImage& image, int32_t y)
{
    return image.Height() > 0 ? image.AbsHeight - 1 - y : y;
}

void Require24(const TDibImage& image, const char* what)
{
    if (image.Bpp() != 24)
        throw std::invalid_argument(std::string(what) + " is not 24 bits per pixel");
}

void RequireLogoSize(const TDibImage& logo, const TDibImage& patch)
{
    if (patch.Width() != logo.Width() || patch.AbsHeight != logo.AbsHeight)
        throw std::invalid_argument("Logo patch differs in size from the logo");
}

// Every logo pixel replaces the patch pixel at the same picture position.
void StampAll(const TDibImage& logo, TDibImage& patch)
{
    const size_t bytes = size_t(logo.Width()) * sizeof(TPixel24);
    if (bytes == 0) return;
    for (int32_t y = 0; y < logo.AbsHeight; ++y)
        std::memcpy(patch.Rows[RowOfLine(patch, y)], logo.Rows[RowOfLine(logo, y)], bytes);
}

}  // namespace

int32_t LevelOfAlphaIndex(int32_t alphaIndex)
{
    const int64_t level = RoundEven(static_cast<long double>(alphaIndex) * 12.75L);
    return int32_t(std::clamp<int64_t>(level, 0, 256));
}

int32_t LevelOfAlphaPercent(int32_t Percent)
{
    // The integer product is exact, and so is a quotient that lies half-way, so
    // the tie goes where the index's exact product sends it.
    const int64_t level = RoundEven(static_cast<long double>(Percent) * 255.0L / 100.0L);
    return int32_t(std::clamp<int64_t>(level, 0, 256));
}

void StampKeyed(const TDibImage& logo, TDibImage& patch, TPixel24 key)
{
    Require24(logo, "Logo");
    Require24(patch, "Logo patch");
    RequireLogoSize(logo, patch);
    const int32_t width = logo.Width();
    if (width == 0) return;
    for (int32_t y = 0; y < logo.AbsHeight; ++y) {
        const TPixel24* from = logo.Rows24(RowOfLine(logo, y));
        TPixel24* to = patch.Rows24(RowOfLine(patch, y));
        for (int32_t x = 0; x < width; ++x)
            if (from[x] != key) to[x] = from[x];
    }
}

TLogoStyle LogoStyleOf(int32_t corner, bool useKey, int32_t keyRed, int32_t keyGreen,
                       int32_t keyBlue, int32_t alphaIndex)
{
    TLogoStyle style;
    style.Corner = corner;
    style.UseKey = useKey;
    style.Key = MakePixel24(uint8_t(keyRed & 255), uint8_t(keyGreen & 255), uint8_t(keyBlue & 255));
    style.Level = LevelOfAlphaIndex(alphaIndex);
    return style;
}

bool LogoPosition(int32_t Width, int32_t Height, const TDibImage& logo, int32_t corner, int32_t& x,
                  int32_t& y)
{
    if (logo.Width() > Width || logo.AbsHeight > Height) return false;
    // Corner 0 ("Top Left") and any value without an item (-1 when none is
    // selected) give (0, 0).
    const bool right = corner == 1 || corner == 3;   // "Top Right", "Bottom Right"
    const bool bottom = corner == 2 || corner == 3;  // "Bottom Left", "Bottom Right"
    x = right ? Width - logo.Width() : 0;
    y = bottom ? Height - logo.AbsHeight : 0;
    return true;
}

TLineStamp::TLineStamp(const TDibImage& logo, int32_t width, int32_t height,
                       const TLogoStyle& style)
    : logo_(logo), style_(style)
{
    Require24(logo, "Logo");
    if (!LogoPosition(width, height, logo, style.Corner, x_, y_)) return;
    outcome_ = LogoOutcome::Added;
    stamped_.resize(size_t(logo.Width()));
}

TLineStamp::TLineStamp(const TDibImage& logo, const TLogoStyle& style, int32_t x, int32_t top)
    : logo_(logo), style_(style), outcome_(LogoOutcome::Added), x_(x), y_(top)
{
    Require24(logo, "Logo");
    stamped_.resize(size_t(logo.Width()));
}

void TLineStamp::StampLine(int32_t y, TPixel24* line)
{
    if (outcome_ != LogoOutcome::Added || y < y_ || y >= y_ + logo_.AbsHeight) return;
    const int32_t width = logo_.Width();
    if (width == 0) return;
    TPixel24* under = line + x_;
    const TPixel24* from = logo_.Rows24(RowOfLine(logo_, y - y_));
    // The line's part under the logo, with the logo put over it, then mixed with
    // what was there, exactly as the patch and its backdrop are.
    for (int32_t x = 0; x < width; ++x)
        stamped_[size_t(x)] = style_.UseKey && from[x] == style_.Key ? under[x] : from[x];
    BlendByteRow(reinterpret_cast<uint8_t*>(under), reinterpret_cast<const uint8_t*>(under),
                 reinterpret_cast<const uint8_t*>(stamped_.data()),
                 size_t(width) * sizeof(TPixel24), style_.Level);
}

LogoOutcome StampLogo(TDibImage& result, const TDibImage& logo, int32_t corner, bool useKey,
                      int32_t keyRed, int32_t keyGreen, int32_t keyBlue, int32_t alphaIndex)
{
    const TLogoStyle style = LogoStyleOf(corner, useKey, keyRed, keyGreen, keyBlue, alphaIndex);
    Require24(result, "Result image");
    Require24(logo, "Logo");

    const int32_t width = logo.Width();
    const int32_t height = logo.AbsHeight;
    int32_t x = 0, y = 0;
    if (!LogoPosition(result.Width(), result.AbsHeight, logo, style.Corner, x, y))
        return LogoOutcome::TooBig;

    // The patch takes the result's row order, so the block goes out and comes back
    // without turning over whichever way the result is stored.
    const int32_t patchHeight = result.Height() < 0 ? -height : height;
    TDibImage patch;
    patch.Allocate(width, patchHeight, 24);
    patch.CopyArea(result, 0, 0, width, height, x, y);

    TDibImage backdrop;
    backdrop.CopyImage(patch, true);

    if (style.UseKey)
        StampKeyed(logo, patch, style.Key);
    else
        StampAll(logo, patch);

    // Where the key left the picture in the patch, patch and backdrop are equal and
    // the mix gives the picture's bytes back unchanged.
    BlendConstant(patch, backdrop, patch, style.Level);

    result.CopyArea(patch, x, y, width, height, 0, 0);
    return LogoOutcome::Added;
}
