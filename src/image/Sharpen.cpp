// The unsharp mask, line by line. A ring of 2r + 1 lines (r the reach of the
// nonzero taps) holds each line as it came and blurred along the row (exact
// 32-bit sums); a result line sums its 2r + 1 blurred neighbours down the columns
// and compares the blur with its own line. The blur's weights are all positive and add up to
// 2^10 per axis, so a sum is at most 255 * 2^20 and every step is exact in 32
// bits; a flat picture stays flat, its difference from its blur being 0.
//
// The loops run over the interleaved bytes of a row, a pixel's neighbours being 3
// bytes apart, so they are plain loops the compiler turns into vector code; they
// are built twice, for the baseline processor and for AVX2.
#include "image/Sharpen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

struct TLineSharpenState {
    int32_t Width, Height;
    int32_t Radius;                // taps each side
    int32_t Slots;                 // lines held
    size_t RowBytes;               // 3 * Width
    std::vector<int32_t> Weights;  // 2 * Radius + 1, adding up to 2^10
    int32_t Threshold;             // in 2^-12 of a level
    int32_t Amount;                // in 2^-8
    bool Avx2;
    std::vector<uint8_t> Padded;  // one line with Radius edge pixels each side
    std::vector<uint8_t> Lines;   // Slots lines as they came
    std::vector<int32_t> Along;   // Slots lines blurred along the row
    std::vector<const int32_t*> Rows;
    std::vector<TPixel24> Out;
    int32_t Given = 0, Next = 0;
};

namespace {

constexpr int WeightBits = 10;

// The Gaussian at -radius..radius in integers adding up to 2^10.
std::vector<int32_t> GaussWeights(double sigma, int32_t radius)
{
    std::vector<double> g;
    double total = 0;
    for (int32_t d = -radius; d <= radius; ++d) {
        g.push_back(std::exp(-double(d) * double(d) / (2 * sigma * sigma)));
        total += g.back();
    }
    std::vector<int32_t> w;
    int32_t sum = 0;
    for (const double v : g) {
        w.push_back(int32_t(std::lround(v / total * (1 << WeightBits))));
        sum += w.back();
    }
    w[size_t(radius)] += (1 << WeightBits) - sum;
    return w;
}

// Along the row: out[k] = sum of weights[d] * in[k + 3d], for k < n.
__attribute__((always_inline)) inline void BlurAlongBody(const uint8_t* in, const int32_t* weights,
                                                         size_t taps, size_t n, int32_t* out)
{
    for (size_t k = 0; k < n; ++k) out[k] = 0;
    for (size_t d = 0; d < taps; ++d) {
        const int32_t w = weights[d];
        const uint8_t* p = in + d * 3;
        for (size_t k = 0; k < n; ++k) out[k] += w * p[k];
    }
}

// Down the columns into the blur, then the mask against the line itself.
__attribute__((always_inline)) inline void MaskBody(const int32_t* const* rows,
                                                    const int32_t* weights, size_t taps,
                                                    const uint8_t* line, size_t n,
                                                    int32_t threshold, int32_t amount,
                                                    int32_t* blur, uint8_t* out)
{
    for (size_t k = 0; k < n; ++k) blur[k] = 0;
    for (size_t d = 0; d < taps; ++d) {
        const int32_t w = weights[d];
        const int32_t* r = rows[d];
        for (size_t k = 0; k < n; ++k) blur[k] += w * r[k];
    }
    for (size_t k = 0; k < n; ++k) {
        const int32_t v = line[k];
        const int32_t diff = v * 4096 - ((blur[k] + 128) >> 8);
        const int32_t sharpened = std::clamp(v + ((diff * amount + (1 << 19)) >> 20), 0, 255);
        out[k] = uint8_t(std::abs(diff) < threshold ? v : sharpened);
    }
}

void BlurAlongPlain(const uint8_t* in, const int32_t* weights, size_t taps, size_t n, int32_t* out)
{
    BlurAlongBody(in, weights, taps, n, out);
}

__attribute__((target("avx2"))) void BlurAlongAvx2(const uint8_t* in, const int32_t* weights,
                                                   size_t taps, size_t n, int32_t* out)
{
    BlurAlongBody(in, weights, taps, n, out);
}

void MaskPlain(const int32_t* const* rows, const int32_t* weights, size_t taps, const uint8_t* line,
               size_t n, int32_t threshold, int32_t amount, int32_t* blur, uint8_t* out)
{
    MaskBody(rows, weights, taps, line, n, threshold, amount, blur, out);
}

__attribute__((target("avx2"))) void MaskAvx2(const int32_t* const* rows, const int32_t* weights,
                                              size_t taps, const uint8_t* line, size_t n,
                                              int32_t threshold, int32_t amount, int32_t* blur,
                                              uint8_t* out)
{
    MaskBody(rows, weights, taps, line, n, threshold, amount, blur, out);
}

}  // namespace

TLineSharpen::TLineSharpen(int32_t w, int32_t h, const TSharpenStrength& strength, TVectorCode code)
{
    if (w < 1 || h < 1) throw std::invalid_argument("Nothing to sharpen");
    if (!(strength.Radius >= 0.1 && strength.Radius <= 20) ||
        !(strength.Amount >= 0 && strength.Amount <= 4) ||
        !(strength.Threshold >= 0 && strength.Threshold <= 1))
        throw std::invalid_argument("Sharpening strength out of range");
    auto st = std::make_unique<TLineSharpenState>();
    st->Width = w;
    st->Height = h;
    st->Radius = int32_t(std::ceil(3 * strength.Radius));
    st->Weights = GaussWeights(strength.Radius, st->Radius);
    // Outer taps that rounded to 0 add nothing: at sigma 0.75 the taps at +-3.
    while (st->Radius > 0 && st->Weights.front() == 0) {
        st->Weights.erase(st->Weights.begin());
        st->Weights.pop_back();
        --st->Radius;
    }
    st->Slots = std::min(2 * st->Radius + 1, h);
    st->RowBytes = size_t(w) * 3;
    st->Threshold = int32_t(std::lround(strength.Threshold * 255 * 4096));
    st->Amount = int32_t(std::lround(strength.Amount * 256));
    st->Avx2 = UseAvx2(code);
    st->Padded.resize(size_t(w + 2 * st->Radius) * 3);
    st->Lines.resize(size_t(st->Slots) * st->RowBytes);
    // One more blurred line: the sums down the columns of the result line.
    st->Along.resize(size_t(st->Slots + 1) * st->RowBytes);
    st->Rows.resize(st->Weights.size());
    st->Out.resize(size_t(w));
    state_ = std::move(st);
}

TLineSharpen::~TLineSharpen() = default;

void TLineSharpen::AddLine(const TPixel24* pixels, TLineOut& out)
{
    TLineSharpenState& st = *state_;
    if (st.Given >= st.Height) throw std::logic_error("More lines than the picture has");
    const int32_t y = st.Given++;
    const size_t slot = size_t(y % st.Slots);
    uint8_t* line = st.Lines.data() + slot * st.RowBytes;
    std::memcpy(line, pixels, st.RowBytes);

    // Along the row, from the line with its edge pixels repeated on both sides.
    uint8_t* padded = st.Padded.data();
    const size_t edge = size_t(st.Radius) * 3;
    std::memcpy(padded + edge, line, st.RowBytes);
    for (size_t k = 0; k < edge; k += 3) {
        std::memcpy(padded + k, line, 3);
        std::memcpy(padded + edge + st.RowBytes + k, line + st.RowBytes - 3, 3);
    }
    const size_t taps = st.Weights.size();
    int32_t* along = st.Along.data() + slot * st.RowBytes;
    if (st.Avx2)
        BlurAlongAvx2(padded, st.Weights.data(), taps, st.RowBytes, along);
    else
        BlurAlongPlain(padded, st.Weights.data(), taps, st.RowBytes, along);

    // Every result line whose lowest neighbour (kept inside the picture) is in.
    int32_t* blur = st.Along.data() + size_t(st.Slots) * st.RowBytes;
    for (; st.Next < st.Height && std::min(st.Next + st.Radius, st.Height - 1) <= y; ++st.Next) {
        for (size_t d = 0; d < taps; ++d) {
            const int32_t row = std::clamp(st.Next - st.Radius + int32_t(d), 0, st.Height - 1);
            st.Rows[d] = st.Along.data() + size_t(row % st.Slots) * st.RowBytes;
        }
        const uint8_t* own = st.Lines.data() + size_t(st.Next % st.Slots) * st.RowBytes;
        uint8_t* result = reinterpret_cast<uint8_t*>(st.Out.data());
        if (st.Avx2)
            MaskAvx2(st.Rows.data(), st.Weights.data(), taps, own, st.RowBytes, st.Threshold,
                     st.Amount, blur, result);
        else
            MaskPlain(st.Rows.data(), st.Weights.data(), taps, own, st.RowBytes, st.Threshold,
                      st.Amount, blur, result);
        out.Line(st.Next, st.Out.data());
    }
}

namespace {

TPixel24* PictureLine(const TDibImage& image, int32_t y)
{
    return image.Rows24(image.Height() > 0 ? image.AbsHeight - 1 - y : y);
}

}  // namespace

void SharpenImage(TDibImage& image, const TSharpenStrength& strength, TVectorCode code)
{
    if (image.Bpp() != 24) throw std::invalid_argument("Sharpening needs a 24-bit image");
    struct TBack : TLineOut {
        TDibImage& Image;
        explicit TBack(TDibImage& i) : Image(i) {}
        void Line(int32_t y, TPixel24* pixels) override
        {
            std::memcpy(PictureLine(Image, y), pixels, size_t(Image.Width()) * 3);
        }
    } back(image);
    // A result line is written back only once the lines after it that it reads
    // are in the filter's own ring, so the image can be its own destination.
    TLineSharpen sharpen(image.Width(), image.AbsHeight, strength, code);
    for (int32_t y = 0; y < image.AbsHeight; ++y) sharpen.AddLine(PictureLine(image, y), back);
}
