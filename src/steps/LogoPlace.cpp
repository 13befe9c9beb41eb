// Logo size and place. Integer arithmetic in 64 bits, so no picture or logo size
// can overflow a product.
#include "steps/LogoPlace.h"

#include <algorithm>
#include <stdexcept>

namespace {

// a * b / c to the nearest integer, halves up, for a, b and c in 1 .. 2^31 - 1: the
// doubled product stays below 2^63 and the sum below 2^64.
int64_t RoundedProduct(uint64_t a, uint64_t b, uint64_t c)
{
    return int64_t((2 * a * b + c) / (2 * c));
}

}  // namespace

TLogoSize LogoSizeFor(int32_t Percent, int32_t PictureWidth, int32_t LogoWidth, int32_t LogoHeight)
{
    if (Percent < 1 || Percent > 100)
        throw std::invalid_argument("A logo size is 1 to 100 percent of the picture's width");
    if (PictureWidth < 1 || LogoWidth < 1 || LogoHeight < 1)
        throw std::invalid_argument("A logo is sized for sides of at least 1");
    const int64_t width =
        std::max<int64_t>(1, RoundedProduct(uint64_t(PictureWidth), uint64_t(Percent), 100));
    const int64_t height = std::max<int64_t>(
        1, RoundedProduct(uint64_t(LogoHeight), uint64_t(width), uint64_t(LogoWidth)));
    // The height of a tall, narrow logo can pass any side a picture has; keep it
    // an int32, and the fit test reports it too big.
    return TLogoSize{int32_t(width), int32_t(std::min<int64_t>(height, INT32_MAX))};
}

TLogoPlace PlaceLogo(int32_t Corner, bool Center, int32_t Margin, int32_t PictureWidth,
                     int32_t PictureHeight, int32_t LogoWidth, int32_t LogoHeight)
{
    TLogoPlace place;
    if (LogoWidth > PictureWidth || LogoHeight > PictureHeight) return place;
    place.Fits = true;
    const int64_t freeX = int64_t(PictureWidth) - LogoWidth;
    const int64_t freeY = int64_t(PictureHeight) - LogoHeight;
    if (Center) {
        place.X = int32_t(freeX / 2);
        place.Y = int32_t(freeY / 2);
        return place;
    }
    const bool right = Corner == 1 || Corner == 3;   // "Top Right", "Bottom Right"
    const bool bottom = Corner == 2 || Corner == 3;  // "Bottom Left", "Bottom Right"
    const int64_t x = right ? freeX - Margin : int64_t(Margin);
    const int64_t y = bottom ? freeY - Margin : int64_t(Margin);
    place.X = int32_t(std::clamp<int64_t>(x, 0, freeX));
    place.Y = int32_t(std::clamp<int64_t>(y, 0, freeY));
    return place;
}
