// Premultiplied box average and bilinear scaling of a logo. The weights along each
// side are integers made once per call, so every result byte follows from exact
// integer sums and one rounded division: no floating point, the same bytes on every
// machine. The work is separable: per result row, each of its source rows is summed
// across into the result's columns, weighted down, and the row is divided out.
#include "image/AlphaResize.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

// The taps of one side: result index k mixes source indices Index[t] with weights
// Weight[t] for t from Start[k] to Start[k + 1] - 1; the weights of every k add up
// to Total.
struct TAxis {
    std::vector<uint32_t> Start;
    std::vector<uint32_t> Index;
    std::vector<uint32_t> Weight;
    uint64_t Total = 1;
};

// Box average: measured in 1/d of a source pixel, result pixel k covers
// [k * s, (k + 1) * s) and source pixel i covers [i * d, (i + 1) * d); the weight
// of i is their overlap, so the weights of k add up to s.
TAxis BoxAxis(uint32_t s, uint32_t d)
{
    TAxis axis;
    axis.Total = s;
    for (uint64_t k = 0; k < d; ++k) {
        axis.Start.push_back(uint32_t(axis.Index.size()));
        const uint64_t from = k * s, to = (k + 1) * s;
        for (uint64_t i = from / d; i * d < to; ++i) {
            const uint64_t overlap = std::min(to, (i + 1) * d) - std::max(from, i * d);
            axis.Index.push_back(uint32_t(i));
            axis.Weight.push_back(uint32_t(overlap));
        }
    }
    axis.Start.push_back(uint32_t(axis.Index.size()));
    return axis;
}

// Bilinear: the centre of result pixel k lies at source position
// ((2k + 1) * s - d) / (2d), between the centres of pixels i and i + 1; positions
// before the first centre or past the last take that pixel alone. Weights in
// 1/(2d), adding up to 2d.
TAxis BilinearAxis(uint32_t s, uint32_t d)
{
    TAxis axis;
    const uint64_t scale = 2 * uint64_t(d);
    axis.Total = scale;
    for (uint64_t k = 0; k < d; ++k) {
        axis.Start.push_back(uint32_t(axis.Index.size()));
        const int64_t position = int64_t((2 * k + 1) * s) - int64_t(d);
        const uint64_t i = position <= 0 ? 0 : uint64_t(position) / scale;
        const uint64_t fraction = position <= 0 ? 0 : uint64_t(position) % scale;
        if (i + 1 >= s || fraction == 0) {
            axis.Index.push_back(uint32_t(std::min<uint64_t>(i, s - 1)));
            axis.Weight.push_back(uint32_t(scale));
        } else {
            axis.Index.push_back(uint32_t(i));
            axis.Weight.push_back(uint32_t(scale - fraction));
            axis.Index.push_back(uint32_t(i + 1));
            axis.Weight.push_back(uint32_t(fraction));
        }
    }
    axis.Start.push_back(uint32_t(axis.Index.size()));
    return axis;
}

TAxis AxisFor(uint32_t s, uint32_t d)
{
    if (s > d) return BoxAxis(s, d);
    if (s < d) return BilinearAxis(s, d);
    TAxis axis;  // the same length: each pixel alone
    for (uint32_t k = 0; k <= d; ++k) axis.Start.push_back(k);
    for (uint32_t k = 0; k < d; ++k) {
        axis.Index.push_back(k);
        axis.Weight.push_back(1);
    }
    return axis;
}

// Sums of one result pixel: alpha, and blue, green, red each times alpha.
struct TSums {
    uint64_t A, B, G, R;
};

// One source row summed across into the result's columns: per column the weighted
// sums of a and a * c. Bytes is 3 (opaque) or 4.
template <int Bytes>
void SumAcross(const uint8_t* row, const TAxis& x, TSums* out, size_t width)
{
    for (size_t k = 0; k < width; ++k) {
        TSums s{0, 0, 0, 0};
        for (uint32_t t = x.Start[k]; t < x.Start[k + 1]; ++t) {
            const uint8_t* p = row + size_t(x.Index[t]) * Bytes;
            const uint64_t wa = uint64_t(x.Weight[t]) * (Bytes == 4 ? p[3] : 255u);
            s.A += wa;
            s.B += wa * p[0];
            s.G += wa * p[1];
            s.R += wa * p[2];
        }
        out[k] = s;
    }
}

// n / d to the nearest integer, halves up.
inline uint8_t Rounded(uint64_t n, uint64_t d)
{
    return uint8_t((2 * n + d) / (2 * d));
}

template <int Bytes>
void Resize(const TDibImage& source, const TAxis& x, const TAxis& y, TDibImage& result)
{
    const size_t width = size_t(result.Width());
    const int32_t height = result.AbsHeight;
    const uint64_t total = x.Total * y.Total;
    std::vector<TSums> across(width), down(width);
    for (int32_t r = 0; r < height; ++r) {
        std::fill(down.begin(), down.end(), TSums{0, 0, 0, 0});
        for (uint32_t t = y.Start[size_t(r)]; t < y.Start[size_t(r) + 1]; ++t) {
            const int32_t line = int32_t(y.Index[t]);  // picture line, 0 at the top
            const int32_t row = source.Height() > 0 ? source.AbsHeight - 1 - line : line;
            SumAcross<Bytes>(source.Rows8(row), x, across.data(), width);
            const uint64_t w = y.Weight[t];
            for (size_t k = 0; k < width; ++k) {
                down[k].A += w * across[k].A;
                down[k].B += w * across[k].B;
                down[k].G += w * across[k].G;
                down[k].R += w * across[k].R;
            }
        }
        uint8_t* out = result.Rows8(height - 1 - r);
        for (size_t k = 0; k < width; ++k) {
            const TSums& s = down[k];
            uint8_t* p = out + k * 4;
            if (s.A == 0) {
                p[0] = p[1] = p[2] = p[3] = 0;
                continue;
            }
            p[0] = Rounded(s.B, s.A);
            p[1] = Rounded(s.G, s.A);
            p[2] = Rounded(s.R, s.A);
            p[3] = Rounded(s.A, total);
        }
    }
}

}  // namespace

void ResizeAlpha(const TDibImage& Source, int32_t Width, int32_t Height, TDibImage& Result)
{
    if (Source.Bpp() != 24 && Source.Bpp() != 32)
        throw std::invalid_argument("Scaling with alpha needs a 24- or 32-bit image");
    if (Source.Width() < 1 || Source.AbsHeight < 1 || Width < 1 || Height < 1)
        throw std::invalid_argument("Scaling with alpha needs sides of at least 1");
    if (&Source == &Result) throw std::invalid_argument("Scaling with alpha cannot work in place");
    // Before the weight tables, which grow with the result's sides.
    if (!TDibImage::FitsPixelMemory(Width, Height, 32))
        throw EDibAllocError("Image too large for pixel memory");

    const TAxis x = AxisFor(uint32_t(Source.Width()), uint32_t(Width));
    const TAxis y = AxisFor(uint32_t(Source.AbsHeight), uint32_t(Height));
    // The largest sum is 255 * 255 * x.Total * y.Total, doubled for the rounding, and
    // must stay below 2^64. A total is the source side (shrinking) or twice the
    // result side (growing), so any logo that fits pixel memory, scaled with its
    // aspect ratio kept, stays far below 2^40; sides pulled far apart are refused
    // rather than summed wrong.
    if (x.Total > (uint64_t(1) << 40) / y.Total)
        throw std::invalid_argument("Scaling with alpha: sides too far apart to weigh exactly");

    Result.Allocate(Width, Height, 32);
    if (Source.Bpp() == 32)
        Resize<4>(Source, x, y, Result);
    else
        Resize<3>(Source, x, y, Result);
}
