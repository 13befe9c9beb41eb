// The row kernels of the Lanczos resampler: weighted sums of whole rows (down the
// columns) and of runs of samples (along a row), in 16-bit fixed point, each in a
// plain form and an AVX2 form that give the same values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lanczos {

// Every result sample's weights are integers that add up to 1 << WeightBits. The
// first pass keeps FractionBits below the integer level; the second rounds to
// whole levels and clamps to 0..255. Both round half up.
constexpr int WeightBits = 14;
constexpr int FractionBits = 6;
constexpr int FirstShift = WeightBits - FractionBits;
constexpr int FinalShift = WeightBits + FractionBits;

// A first-pass sum as the value kept between the passes.
inline int16_t Between(int32_t sum)
{
    return int16_t((sum + (1 << (FirstShift - 1))) >> FirstShift);
}

// A second-pass sum as a result byte.
inline uint8_t Final(int32_t sum)
{
    const int32_t v = (sum + (1 << (FinalShift - 1))) >> FinalShift;
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Down the columns: out[k] = Between(sum over t of weights[t] * rows[t][k]) for
// k < n; taps is even (a pad tap has weight 0 and any readable row).
void SumRowsOfBytes(const uint8_t* const* rows, const int16_t* weights, size_t taps, size_t n,
                    int16_t* out, bool avx2);
// The same over rows kept between the passes: out[k] = Final(...).
void SumRowsOfShorts(const int16_t* const* rows, const int16_t* weights, size_t taps, size_t n,
                     uint8_t* out, bool avx2);

// Along one channel's plane: result j is the sum over t < taps of
// weights[j * taps + t] * in[first[j] + t]; taps is a multiple of 8. Results go
// to out[j * stride], from samples kept between the passes as result bytes
// (Final), from source bytes as values kept between the passes (Between).
void SumAlongShorts(const int16_t* in, const int32_t* first, const int16_t* weights, size_t taps,
                    size_t count, uint8_t* out, size_t stride, bool avx2);
void SumAlongBytes(const uint8_t* in, const int32_t* first, const int16_t* weights, size_t taps,
                   size_t count, int16_t* out, size_t stride, bool avx2);

// Along an interleaved blue-green-red row without splitting it into planes, for
// factors where the taps of two neighbouring result pixels lie within a few
// source pixels (enlarging and light shrinking): result sample m (pixel m / 3,
// channel m % 3) is Between(sum over t of weights[j * Taps + t] *
// in[3 * (First[j] + t) + m % 3]) with j = m / 3. The vector code takes four
// result samples per 16-byte window of the row, each pair of taps picked out by
// one byte shuffle; the plan holds the windows' starts, the shuffles and the
// weights in the order the code reads them.
struct TWindowPlan {
    size_t Count = 0;  // result pixels
    size_t Taps = 0;   // even
    std::vector<int32_t> First;
    std::vector<int16_t> Weights;   // Taps per result pixel
    size_t Groups = 0;              // whole groups of 16 result samples
    std::vector<int32_t> Starts;    // 4 per group: byte where each window starts
    std::vector<uint8_t> Shuffles;  // 64 per group
    std::vector<int16_t> Pairs;     // Taps / 2 * 32 per group
    size_t InputBytes = 0;          // how far any code reads into the row
};

// False when some four result samples need more than a 16-byte window.
bool MakeWindowPlan(const std::vector<int32_t>& first, const std::vector<int16_t>& weights,
                    size_t taps, size_t count, TWindowPlan& plan);
void SumAlongWindow(const uint8_t* in, const TWindowPlan& plan, int16_t* out, bool avx2);

// Splits count interleaved blue-green-red pixels into three planes, each with its
// edge sample repeated `before` times in front and `after` times behind.
void SplitPlanes(const uint8_t* in, size_t count, size_t before, size_t after, uint8_t* planes[3]);
void SplitPlanes(const int16_t* in, size_t count, size_t before, size_t after, int16_t* planes[3],
                 bool avx2);

}  // namespace lanczos
