// The alpha stamp. The logo's weights and premultiplied colours are worked out once
// when the stamp is made, so stamping a line is one multiply-add and a shift per
// byte, over the part of the line the logo's visible pixels cover.
#include "image/AlphaStamp.h"

#include <algorithm>
#include <stdexcept>

namespace {

// The storage row of picture line y (0 is the top line).
inline int32_t RowOfLine(const TDibImage& image, int32_t y)
{
    return image.Height() > 0 ? image.AbsHeight - 1 - y : y;
}

}  // namespace

void MakeAlphaLogo(const TDibImage& Logo, bool UseKey, TPixel24 Key, TDibImage& Result)
{
    const int bytes = Logo.Bpp() / 8;
    if (Logo.Bpp() != 24 && Logo.Bpp() != 32)
        throw std::invalid_argument("A logo with alpha is made from 24 or 32 bits");
    if (&Logo == &Result)
        throw std::invalid_argument("A logo with alpha is made into another image");
    const int32_t width = Logo.Width(), height = Logo.AbsHeight;
    // Result gets a positive height, so it is bottom-up, and picture line y is written to row
    // height - 1 - y whatever the logo's row order.
    Result.Allocate(width, height, 32);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* from = Logo.Rows8(RowOfLine(Logo, y));
        uint8_t* to = Result.Rows8(height - 1 - y);
        for (int32_t x = 0; x < width; ++x, from += bytes, to += 4) {
            // The key is matched on the three colour bytes only. A keyed pixel keeps its colour
            // but gets alpha 0, so the stamp gives it no weight.
            const bool keyed =
                UseKey && from[0] == Key.Blue && from[1] == Key.Green && from[2] == Key.Red;
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = keyed ? 0 : bytes == 4 ? from[3] : 255;
        }
    }
}

void ClearKeyColour(TDibImage& Logo, TPixel24 Key)
{
    if (Logo.Bpp() != 32) throw std::invalid_argument("The key is cleared on a 32-bit logo");
    // Every pixel is tested on its own, so storage rows are walked in place without regard to
    // which way up the picture is.
    for (int32_t row = 0; row < Logo.AbsHeight; ++row) {
        uint8_t* p = Logo.Rows8(row);
        for (int32_t x = 0; x < Logo.Width(); ++x, p += 4)
            if (p[0] == Key.Blue && p[1] == Key.Green && p[2] == Key.Red) p[3] = 0;
    }
}

TAlphaStamp::TAlphaStamp(const TDibImage& Logo, int32_t Level)
    : width_(Logo.Width()), height_(Logo.AbsHeight)
{
    if (Logo.Bpp() != 32) throw std::invalid_argument("The alpha stamp needs a 32-bit logo");
    if (width_ < 1 || height_ < 1) throw std::invalid_argument("The alpha stamp needs a logo");

    // w for every alpha: a * (256 - Level) / 255 to the nearest, halves up.
    const uint32_t opacity = uint32_t(256 - std::clamp<int32_t>(Level, 0, 256));
    uint16_t weight[256];
    // Example with Level 128 (opacity 128): a = 255 gives (65280 + 255) / 510 = 128, and a = 0
    // gives 0. With Level 0, a = 255 gives 256, so Keep becomes 0 and the logo byte replaces the
    // picture.
    for (uint32_t a = 0; a < 256; ++a) weight[a] = uint16_t((2 * a * opacity + 255) / 510);

    mix_.resize(size_t(width_) * size_t(height_));
    first_.assign(size_t(height_), 0);
    end_.assign(size_t(height_), 0);
    for (int32_t y = 0; y < height_; ++y) {
        const uint8_t* from = Logo.Rows8(RowOfLine(Logo, y));
        TMix* to = mix_.data() + size_t(y) * size_t(width_);
        int32_t first = width_, end = 0;
        for (int32_t x = 0; x < width_; ++x, from += 4) {
            const uint16_t w = weight[from[3]];
            // The + 128 rounding half is folded in here, so StampLine needs only one add and a
            // shift. The largest value, 255 * 256 + 128, is 65408.
            to[x] = TMix{uint16_t(from[0] * w + 128), uint16_t(from[1] * w + 128),
                         uint16_t(from[2] * w + 128), uint16_t(256 - w)};
            if (w != 0) {
                first = std::min(first, x);
                end = x + 1;
            }
        }
        // On a fully transparent line first stays width_ and end stays 0. Both are stored as 0, so
        // StampLine's loop runs no times.
        first_[size_t(y)] = first < end ? first : 0;
        end_[size_t(y)] = end;
    }
}

void TAlphaStamp::StampLine(int32_t X, int32_t Top, int32_t y, TPixel24* Line) const
{
    if (y < Top || y - Top >= height_) return;
    const size_t line = size_t(y - Top);
    const TMix* mix = mix_.data() + line * size_t(width_);
    // Nothing here checks bounds: Line must hold at least X + width_ pixels, which
    // StampAlphaImage's test guarantees.
    TPixel24* under = Line + X;
    const int32_t end = end_[line];
    for (int32_t x = first_[line]; x < end; ++x) {
        const TMix& m = mix[x];
        TPixel24& p = under[x];
        // Example: P = 100, L = 200, w = 128 gives (12800 + 25600 + 128) >> 8 = 150.
        p.Blue = uint8_t((p.Blue * m.Keep + m.Blue) >> 8);
        p.Green = uint8_t((p.Green * m.Keep + m.Green) >> 8);
        p.Red = uint8_t((p.Red * m.Keep + m.Red) >> 8);
    }
}

void StampAlphaImage(TDibImage& Picture, const TAlphaStamp& Stamp, int32_t X, int32_t Top)
{
    if (Picture.Bpp() != 24) throw std::invalid_argument("The alpha stamp needs a 24-bit picture");
    // When the logo is wider or taller than the picture, the right side of the test is negative,
    // so every X or Top is refused.
    if (X < 0 || Top < 0 || X > Picture.Width() - Stamp.Width() ||
        Top > Picture.AbsHeight - Stamp.Height())
        throw std::invalid_argument("The logo does not lie inside the picture");
    for (int32_t y = Top; y < Top + Stamp.Height(); ++y)
        Stamp.StampLine(X, Top, y, Picture.Rows24(RowOfLine(Picture, y)));
}
