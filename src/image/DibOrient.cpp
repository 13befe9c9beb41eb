// OrientDib; see DibOrient.h.
//
// Every orientation is result(x, y) = source(xs, ys) in picture coordinates, with
// xs and ys each taken from x or y, counted from the near or the far end. The
// four that keep the sides copy or mirror whole lines. The four that swap them
// read a source column for each result line; that walks across source lines, so
// the picture is done in square tiles whose source lines stay in the cache
// while a tile's result lines are written.
#include "image/DibOrient.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace {

constexpr int32_t Tile = 32;

struct TMapping {
    bool Swap;   // result x runs along source lines (y), result y along columns (x)
    bool FlipX;  // the source column is counted from the right
    bool FlipY;  // the source line is counted from the bottom
};

// Result (x, y) from source (xs, ys) of a W x H source:
//   no swap: xs = FlipX ? W-1-x : x,  ys = FlipY ? H-1-y : y
//   swap:    xs = FlipX ? W-1-y : y,  ys = FlipY ? H-1-x : x
TMapping MappingOf(int32_t Orientation)
{
    switch (Orientation) {
        case 2:
            return {false, true, false};
        case 3:
            return {false, true, true};
        case 4:
            return {false, false, true};
        case 5:
            return {true, false, false};
        case 6:
            return {true, false, true};
        case 7:
            return {true, true, true};
        case 8:
            return {true, true, false};
        default:
            return {false, false, false};
    }
}

}  // namespace

bool OrientationSwapsSides(int32_t Orientation)
{
    return Orientation >= 5 && Orientation <= 8;
}

TStoredMirrors StoredMirrorsFor(int32_t Orientation)
{
    // Storage order runs left to right and bottom to top. Without a swap each
    // upright side runs along the stored side of the same name, backwards where
    // the mapping counts from the far end; the bottom-to-top order of both
    // pictures then agrees as well. With a swap, upright left-to-right runs along
    // stored top-to-bottom, against storage order unless counted from the far
    // end; likewise upright bottom-to-top along stored right-to-left.
    const TMapping m = MappingOf(Orientation);
    if (!m.Swap) return {m.FlipX, m.FlipY};
    return {!m.FlipX, !m.FlipY};
}

void OrientDib(const TDibImage& Source, TDibImage& Result, int32_t Orientation)
{
    if (&Source == &Result)
        throw std::invalid_argument("OrientDib needs a result apart from its source");
    if (Source.Bpp() != 24) throw std::invalid_argument("OrientDib needs a 24-bit image");
    const TMapping m = MappingOf(Orientation);
    const int32_t w = Source.Width(), h = Source.AbsHeight;
    const int32_t rw = m.Swap ? h : w, rh = m.Swap ? w : h;
    Result.Allocate(rw, rh, 24);
    if (rw <= 0 || rh <= 0) return;

    // Source picture line ys, whichever way the rows are stored.
    std::vector<const TPixel24*> line(static_cast<size_t>(h));
    for (int32_t ys = 0; ys < h; ++ys)
        line[size_t(ys)] = Source.Rows24(Source.Height() > 0 ? h - 1 - ys : ys);
    auto resultLine = [&](int32_t y) { return Result.Rows24(rh - 1 - y); };

    if (!m.Swap) {
        for (int32_t y = 0; y < rh; ++y) {
            const TPixel24* from = line[size_t(m.FlipY ? h - 1 - y : y)];
            TPixel24* to = resultLine(y);
            if (m.FlipX)
                std::reverse_copy(from, from + w, to);
            else
                std::copy(from, from + w, to);
        }
        return;
    }

    for (int32_t y0 = 0; y0 < rh; y0 += Tile) {
        const int32_t y1 = std::min(rh, y0 + Tile);
        for (int32_t x0 = 0; x0 < rw; x0 += Tile) {
            const int32_t x1 = std::min(rw, x0 + Tile);
            for (int32_t y = y0; y < y1; ++y) {
                const int32_t xs = m.FlipX ? w - 1 - y : y;
                TPixel24* to = resultLine(y);
                if (m.FlipY)
                    for (int32_t x = x0; x < x1; ++x) to[x] = line[size_t(h - 1 - x)][xs];
                else
                    for (int32_t x = x0; x < x1; ++x) to[x] = line[size_t(x)][xs];
            }
        }
    }
}

void UprightLine(const TPixel24* Stored, int32_t Width, int32_t Height, int32_t Orientation,
                 int32_t Y, TPixel24* Out)
{
    const TMapping m = MappingOf(Orientation);
    if (!m.Swap) {
        const TPixel24* from = Stored + size_t(m.FlipY ? Height - 1 - Y : Y) * size_t(Width);
        if (m.FlipX)
            std::reverse_copy(from, from + Width, Out);
        else
            std::copy(from, from + Width, Out);
        return;
    }
    // An upright line is a stored column: one pixel from each stored line, from
    // the top or from the bottom one.
    const int32_t xs = m.FlipX ? Width - 1 - Y : Y;
    const ptrdiff_t step = m.FlipY ? -ptrdiff_t(Width) : ptrdiff_t(Width);
    ptrdiff_t at = (m.FlipY ? ptrdiff_t(Height - 1) * Width : 0) + xs;
    for (int32_t x = 0; x < Height; ++x, at += step) Out[x] = Stored[at];
}
