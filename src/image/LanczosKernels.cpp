// The row kernels of the Lanczos resampler. Every sum is an exact 32-bit integer
// (the weights' absolute values add up to less than 2^15, the samples are below
// 2^15), so the order the vector code adds in changes nothing and both forms give
// the same values; the vector form of each kernel ends in the plain one for the
// last few samples of a row.
//
// The vector code multiplies 16-bit samples by 16-bit weights two at a time
// (vpmaddwd: a * wa + b * wb into one 32-bit lane), so it works on pairs of taps:
// two rows side by side down the columns, two neighbouring samples along a row.
#include "image/LanczosKernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace lanczos {

namespace {

// ---------------------------------------------------------------------------
// Plain forms

// Down the columns a block at a time, one row after another into the block's
// sums: loops the compiler vectorises for whatever the processor has.
template <typename TRow, typename TOut, typename TFinish>
void SumRowsPlain(const TRow* const* rows, const int16_t* weights, size_t taps, size_t from,
                  size_t n, TOut* out, TFinish finish)
{
    constexpr size_t Block = 256;
    int32_t sum[Block];
    for (size_t k = from; k < n; k += Block) {
        const size_t m = std::min(Block, n - k);
        std::fill(sum, sum + m, 0);
        for (size_t t = 0; t < taps; ++t) {
            const int32_t w = weights[t];
            const TRow* row = rows[t] + k;
            for (size_t q = 0; q < m; ++q) sum[q] += w * row[q];
        }
        for (size_t q = 0; q < m; ++q) out[k + q] = finish(sum[q]);
    }
}

void SumRowsOfBytesPlain(const uint8_t* const* rows, const int16_t* weights, size_t taps,
                         size_t from, size_t n, int16_t* out)
{
    SumRowsPlain(rows, weights, taps, from, n, out, Between);
}

void SumRowsOfShortsPlain(const int16_t* const* rows, const int16_t* weights, size_t taps,
                          size_t from, size_t n, uint8_t* out)
{
    SumRowsPlain(rows, weights, taps, from, n, out, Final);
}

template <typename TIn>
int32_t SumAlongOne(const TIn* in, const int16_t* weights, size_t taps)
{
    int32_t sum = 0;
    for (size_t t = 0; t < taps; ++t) sum += int32_t(weights[t]) * in[t];
    return sum;
}

void SumAlongShortsPlain(const int16_t* in, const int32_t* first, const int16_t* weights,
                         size_t taps, size_t from, size_t count, uint8_t* out, size_t stride)
{
    for (size_t j = from; j < count; ++j)
        out[j * stride] = Final(SumAlongOne(in + first[j], weights + j * taps, taps));
}

void SumAlongBytesPlain(const uint8_t* in, const int32_t* first, const int16_t* weights,
                        size_t taps, size_t from, size_t count, int16_t* out, size_t stride)
{
    for (size_t j = from; j < count; ++j)
        out[j * stride] = Between(SumAlongOne(in + first[j], weights + j * taps, taps));
}

void SumAlongWindowPlain(const uint8_t* in, const TWindowPlan& plan, size_t from, int16_t* out)
{
    const size_t samples = plan.Count * 3;
    for (size_t m = from; m < samples; ++m) {
        const size_t j = m / 3, c = m % 3;
        const uint8_t* p = in + size_t(plan.First[j]) * 3 + c;
        const int16_t* w = plan.Weights.data() + j * plan.Taps;
        int32_t sum = 0;
        for (size_t t = 0; t < plan.Taps; ++t) sum += int32_t(w[t]) * p[t * 3];
        out[m] = Between(sum);
    }
}

template <typename T>
void SplitPlanesPlain(const T* in, size_t count, size_t before, size_t after, T* planes[3])
{
    for (int c = 0; c < 3; ++c) {
        T* plane = planes[c] + before;
        for (size_t x = 0; x < count; ++x) plane[x] = in[x * 3 + size_t(c)];
        std::fill(planes[c], plane, plane[0]);
        std::fill(plane + count, plane + count + after, plane[count - 1]);
    }
}

// ---------------------------------------------------------------------------
// AVX2 forms

#define QUORVIA_AVX2 __attribute__((target("avx2")))

// Two neighbouring 16-bit weights as one 32-bit lane, the first in the low half.
inline int32_t PairAt(const int16_t* w)
{
    int32_t pair;
    std::memcpy(&pair, w, sizeof(pair));
    return pair;
}

QUORVIA_AVX2 inline __m256i Load256(const void* p)
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

QUORVIA_AVX2 inline __m128i Load128(const void* p)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// Down the columns, 32 bytes at a time: the bytes of two rows are interleaved and
// widened to 16-bit pairs, four vectors of eight pairs each. In each 128-bit half,
// acc0 holds columns 0-3, acc1 4-7, acc2 8-11, acc3 12-15 (the upper half the
// same 16 further on); packing acc0 with acc1 and acc2 with acc3 and swapping
// halves puts them back in order.
QUORVIA_AVX2 void SumRowsOfBytesAvx2(const uint8_t* const* rows, const int16_t* weights,
                                     size_t taps, size_t n, int16_t* out)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi32(1 << (FirstShift - 1));
    size_t k = 0;
    for (; k + 32 <= n; k += 32) {
        __m256i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
        for (size_t t = 0; t < taps; t += 2) {
            const __m256i w = _mm256_set1_epi32(PairAt(weights + t));
            const __m256i a = Load256(rows[t] + k), b = Load256(rows[t + 1] + k);
            const __m256i lo = _mm256_unpacklo_epi8(a, b), hi = _mm256_unpackhi_epi8(a, b);
            acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), w));
            acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), w));
            acc2 = _mm256_add_epi32(acc2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), w));
            acc3 = _mm256_add_epi32(acc3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), w));
        }
        acc0 = _mm256_srai_epi32(_mm256_add_epi32(acc0, half), FirstShift);
        acc1 = _mm256_srai_epi32(_mm256_add_epi32(acc1, half), FirstShift);
        acc2 = _mm256_srai_epi32(_mm256_add_epi32(acc2, half), FirstShift);
        acc3 = _mm256_srai_epi32(_mm256_add_epi32(acc3, half), FirstShift);
        const __m256i x = _mm256_packs_epi32(acc0, acc1);  // columns 0-7 | 16-23
        const __m256i y = _mm256_packs_epi32(acc2, acc3);  // columns 8-15 | 24-31
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                            _mm256_permute2x128_si256(x, y, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k + 16),
                            _mm256_permute2x128_si256(x, y, 0x31));
    }
    SumRowsOfBytesPlain(rows, weights, taps, k, n, out);
}

// The same over 16-bit rows: each pair of rows interleaved is already the pairs
// vpmaddwd takes. acc0/acc1 hold columns 0-3/4-7 and 8-11/12-15 of the first 16,
// so they pack straight back in order; the bytes are then packed with saturation,
// which is the clamp to 0..255.
QUORVIA_AVX2 void SumRowsOfShortsAvx2(const int16_t* const* rows, const int16_t* weights,
                                      size_t taps, size_t n, uint8_t* out)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi32(1 << (FinalShift - 1));
    size_t k = 0;
    for (; k + 32 <= n; k += 32) {
        __m256i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
        for (size_t t = 0; t < taps; t += 2) {
            const __m256i w = _mm256_set1_epi32(PairAt(weights + t));
            const __m256i a0 = Load256(rows[t] + k), b0 = Load256(rows[t + 1] + k);
            const __m256i a1 = Load256(rows[t] + k + 16), b1 = Load256(rows[t + 1] + k + 16);
            acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_unpacklo_epi16(a0, b0), w));
            acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_unpackhi_epi16(a0, b0), w));
            acc2 = _mm256_add_epi32(acc2, _mm256_madd_epi16(_mm256_unpacklo_epi16(a1, b1), w));
            acc3 = _mm256_add_epi32(acc3, _mm256_madd_epi16(_mm256_unpackhi_epi16(a1, b1), w));
        }
        acc0 = _mm256_srai_epi32(_mm256_add_epi32(acc0, half), FinalShift);
        acc1 = _mm256_srai_epi32(_mm256_add_epi32(acc1, half), FinalShift);
        acc2 = _mm256_srai_epi32(_mm256_add_epi32(acc2, half), FinalShift);
        acc3 = _mm256_srai_epi32(_mm256_add_epi32(acc3, half), FinalShift);
        const __m256i first16 = _mm256_packs_epi32(acc0, acc1);
        const __m256i next16 = _mm256_packs_epi32(acc2, acc3);
        const __m256i bytes = _mm256_packus_epi16(first16, next16);  // 0-7, 16-23 | 8-15, 24-31
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                            _mm256_permute4x64_epi64(bytes, 0xD8));
    }
    SumRowsOfShortsPlain(rows, weights, taps, k, n, out);
}

QUORVIA_AVX2 inline __m256i Widen16(const uint8_t* p)
{
    return _mm256_cvtepu8_epi16(Load128(p));
}
QUORVIA_AVX2 inline __m256i Widen16(const int16_t* p)
{
    return Load256(p);
}
QUORVIA_AVX2 inline __m128i Widen8(const uint8_t* p)
{
    return _mm_cvtepu8_epi16(
        _mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(p))));
}
QUORVIA_AVX2 inline __m128i Widen8(const int16_t* p)
{
    return Load128(p);
}

// One result's sum along the row, in eight 32-bit lanes still to be added up.
template <typename TIn>
QUORVIA_AVX2 inline __m256i SumAlongLanes(const TIn* in, const int16_t* w, size_t taps)
{
    __m256i acc = _mm256_setzero_si256();
    size_t t = 0;
    for (; t + 16 <= taps; t += 16)
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(Widen16(in + t), Load256(w + t)));
    if (t < taps)
        acc = _mm256_add_epi32(
            acc, _mm256_zextsi128_si256(_mm_madd_epi16(Widen8(in + t), Load128(w + t))));
    return acc;
}

// Eight results at a time: their lanes are added up across by three rounds of
// horizontal adds, which leave results 0-3 in the lower halves and 4-7 in the
// upper halves of two vectors.
template <int Shift, typename TIn, typename TOut, typename TFinish>
QUORVIA_AVX2 void SumAlongAvx2(const TIn* in, const int32_t* first, const int16_t* weights,
                               size_t taps, size_t count, TOut* out, size_t stride, TFinish finish)
{
    const __m256i half = _mm256_set1_epi32(1 << (Shift - 1));
    size_t j = 0;
    for (; j + 8 <= count; j += 8) {
        __m256i s[8];
        for (size_t q = 0; q < 8; ++q)
            s[q] = SumAlongLanes(in + first[j + q], weights + (j + q) * taps, taps);
        const __m256i h01 = _mm256_hadd_epi32(s[0], s[1]), h23 = _mm256_hadd_epi32(s[2], s[3]);
        const __m256i h45 = _mm256_hadd_epi32(s[4], s[5]), h67 = _mm256_hadd_epi32(s[6], s[7]);
        const __m256i h0123 = _mm256_hadd_epi32(h01, h23), h4567 = _mm256_hadd_epi32(h45, h67);
        __m256i sums = _mm256_add_epi32(_mm256_permute2x128_si256(h0123, h4567, 0x20),
                                        _mm256_permute2x128_si256(h0123, h4567, 0x31));
        sums = _mm256_srai_epi32(_mm256_add_epi32(sums, half), Shift);
        if constexpr (sizeof(TOut) == 1) {
            // Packed with saturation, which is the clamp to 0..255: results 0-3
            // in the low bytes of the lower half, 4-7 of the upper.
            const __m256i shorts = _mm256_packs_epi32(sums, sums);
            const __m256i bytes = _mm256_packus_epi16(shorts, shorts);
            uint32_t low = uint32_t(_mm256_extract_epi32(bytes, 0));
            uint32_t high = uint32_t(_mm256_extract_epi32(bytes, 4));
            for (size_t q = 0; q < 4; ++q, low >>= 8, high >>= 8) {
                out[(j + q) * stride] = TOut(low);
                out[(j + q + 4) * stride] = TOut(high);
            }
        } else {
            alignas(32) int32_t v[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(v), sums);
            for (size_t q = 0; q < 8; ++q) out[(j + q) * stride] = finish(v[q]);
        }
    }
    if constexpr (sizeof(TIn) == 2)
        SumAlongShortsPlain(in, first, weights, taps, j, count, out, stride);
    else
        SumAlongBytesPlain(in, first, weights, taps, j, count, out, stride);
}

QUORVIA_AVX2 void SumAlongShortsAvx2(const int16_t* in, const int32_t* first,
                                     const int16_t* weights, size_t taps, size_t count,
                                     uint8_t* out, size_t stride)
{
    SumAlongAvx2<FinalShift>(in, first, weights, taps, count, out, stride, [](int32_t v) {
        return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    });
}

QUORVIA_AVX2 void SumAlongBytesAvx2(const uint8_t* in, const int32_t* first, const int16_t* weights,
                                    size_t taps, size_t count, int16_t* out, size_t stride)
{
    SumAlongAvx2<FirstShift>(in, first, weights, taps, count, out, stride,
                             [](int32_t v) { return int16_t(v); });
}

// Sixteen result samples at a time, as four windows of four: the windows of one
// pair of taps for samples 0-3 and 4-7 share a vector, those for 8-11 and 12-15
// another. Each pair of taps further on moves every window by two pixels.
QUORVIA_AVX2 void SumAlongWindowAvx2(const uint8_t* in, const TWindowPlan& plan, int16_t* out)
{
    const __m256i half = _mm256_set1_epi32(1 << (FirstShift - 1));
    const size_t pairs = plan.Taps / 2;
    for (size_t g = 0; g < plan.Groups; ++g) {
        const int32_t* start = plan.Starts.data() + g * 4;
        const __m256i pick01 = Load256(plan.Shuffles.data() + g * 64);
        const __m256i pick23 = Load256(plan.Shuffles.data() + g * 64 + 32);
        const int16_t* w = plan.Pairs.data() + g * pairs * 32;
        const uint8_t *p0 = in + start[0], *p1 = in + start[1], *p2 = in + start[2],
                      *p3 = in + start[3];
        __m256i acc01 = _mm256_setzero_si256(), acc23 = _mm256_setzero_si256();
        for (size_t p = 0; p < pairs; ++p, w += 32) {
            const size_t at = p * 6;
            const __m256i win01 = _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(p0 + at)),
                                                          Load128(p1 + at), 1);
            const __m256i win23 = _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(p2 + at)),
                                                          Load128(p3 + at), 1);
            acc01 = _mm256_add_epi32(
                acc01, _mm256_madd_epi16(_mm256_shuffle_epi8(win01, pick01), Load256(w)));
            acc23 = _mm256_add_epi32(
                acc23, _mm256_madd_epi16(_mm256_shuffle_epi8(win23, pick23), Load256(w + 16)));
        }
        acc01 = _mm256_srai_epi32(_mm256_add_epi32(acc01, half), FirstShift);
        acc23 = _mm256_srai_epi32(_mm256_add_epi32(acc23, half), FirstShift);
        const __m256i packed = _mm256_packs_epi32(acc01, acc23);  // 0-3, 8-11 | 4-7, 12-15
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + g * 16),
                            _mm256_permute4x64_epi64(packed, 0xD8));
    }
    SumAlongWindowPlain(in, plan, plan.Groups * 16, out);
}

// Eight pixels at a time: their 24 samples in three 16-byte vectors, each
// channel gathered from the three by byte shuffles (a zero where a vector holds
// none of its samples) and put together with ORs.
QUORVIA_AVX2 void SplitPlanesAvx2(const int16_t* in, size_t count, size_t before, size_t after,
                                  int16_t* planes[3])
{
    struct TPicks {
        alignas(16) uint8_t Bytes[3][3][16];  // [channel][source vector]
        TPicks()
        {
            std::memset(Bytes, 0x80, sizeof(Bytes));
            for (size_t c = 0; c < 3; ++c) {
                for (size_t d = 0; d < 8; ++d) {
                    const size_t sample = d * 3 + c;
                    uint8_t* pick = Bytes[c][sample / 8];
                    pick[d * 2] = uint8_t((sample % 8) * 2);
                    pick[d * 2 + 1] = uint8_t((sample % 8) * 2 + 1);
                }
            }
        }
    };
    static const TPicks picks;
    __m128i pick[3][3];
    for (size_t c = 0; c < 3; ++c)
        for (size_t v = 0; v < 3; ++v) pick[c][v] = Load128(picks.Bytes[c][v]);
    size_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const int16_t* p = in + x * 3;
        const __m128i v0 = Load128(p), v1 = Load128(p + 8), v2 = Load128(p + 16);
        for (size_t c = 0; c < 3; ++c) {
            const __m128i plane = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(v0, pick[c][0]), _mm_shuffle_epi8(v1, pick[c][1])),
                _mm_shuffle_epi8(v2, pick[c][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[c] + before + x), plane);
        }
    }
    for (size_t c = 0; c < 3; ++c) {
        int16_t* plane = planes[c] + before;
        for (size_t k = x; k < count; ++k) plane[k] = in[k * 3 + c];
        std::fill(planes[c], plane, plane[0]);
        std::fill(plane + count, plane + count + after, plane[count - 1]);
    }
}

#undef QUORVIA_AVX2

}  // namespace

void SumRowsOfBytes(const uint8_t* const* rows, const int16_t* weights, size_t taps, size_t n,
                    int16_t* out, bool avx2)
{
    if (avx2)
        SumRowsOfBytesAvx2(rows, weights, taps, n, out);
    else
        SumRowsOfBytesPlain(rows, weights, taps, 0, n, out);
}

void SumRowsOfShorts(const int16_t* const* rows, const int16_t* weights, size_t taps, size_t n,
                     uint8_t* out, bool avx2)
{
    if (avx2)
        SumRowsOfShortsAvx2(rows, weights, taps, n, out);
    else
        SumRowsOfShortsPlain(rows, weights, taps, 0, n, out);
}

void SumAlongShorts(const int16_t* in, const int32_t* first, const int16_t* weights, size_t taps,
                    size_t count, uint8_t* out, size_t stride, bool avx2)
{
    if (avx2)
        SumAlongShortsAvx2(in, first, weights, taps, count, out, stride);
    else
        SumAlongShortsPlain(in, first, weights, taps, 0, count, out, stride);
}

void SumAlongBytes(const uint8_t* in, const int32_t* first, const int16_t* weights, size_t taps,
                   size_t count, int16_t* out, size_t stride, bool avx2)
{
    if (avx2)
        SumAlongBytesAvx2(in, first, weights, taps, count, out, stride);
    else
        SumAlongBytesPlain(in, first, weights, taps, 0, count, out, stride);
}

bool MakeWindowPlan(const std::vector<int32_t>& first, const std::vector<int16_t>& weights,
                    size_t taps, size_t count, TWindowPlan& plan)
{
    plan = TWindowPlan();
    plan.Count = count;
    plan.Taps = taps;
    plan.First = first;
    plan.Weights = weights;
    const size_t pairs = taps / 2;
    const size_t samples = count * 3;
    plan.Groups = samples / 16;
    plan.Starts.resize(plan.Groups * 4);
    plan.Shuffles.resize(plan.Groups * 64);
    plan.Pairs.resize(plan.Groups * pairs * 32);
    for (size_t j = 0; j < count; ++j)
        plan.InputBytes = std::max(plan.InputBytes, (size_t(first[j]) + taps) * 3);
    for (size_t g = 0; g < plan.Groups; ++g) {
        for (size_t w4 = 0; w4 < 4; ++w4) {
            const size_t m0 = g * 16 + w4 * 4;
            const size_t j0 = m0 / 3;
            const size_t start = size_t(first[j0]) * 3;
            plan.Starts[g * 4 + w4] = int32_t(start);
            plan.InputBytes = std::max(plan.InputBytes, start + (pairs - 1) * 6 + 16);
            // Window w4 sits in the lower half of vector w4 / 2 when w4 is even.
            uint8_t* pick = plan.Shuffles.data() + g * 64 + (w4 / 2) * 32 + (w4 % 2) * 16;
            for (size_t s = 0; s < 4; ++s) {
                const size_t m = m0 + s, j = m / 3;
                const size_t at = (size_t(first[j]) - size_t(first[j0])) * 3 + m % 3;
                if (at + 3 > 15) return false;
                pick[s * 4 + 0] = uint8_t(at);
                pick[s * 4 + 1] = 0x80;  // zero high byte: the sample widened to 16 bits
                pick[s * 4 + 2] = uint8_t(at + 3);
                pick[s * 4 + 3] = 0x80;
                for (size_t p = 0; p < pairs; ++p) {
                    int16_t* w = plan.Pairs.data() + (g * pairs + p) * 32 + (w4 / 2) * 16 +
                                 (w4 % 2) * 8 + s * 2;
                    w[0] = weights[j * taps + p * 2];
                    w[1] = weights[j * taps + p * 2 + 1];
                }
            }
        }
    }
    return true;
}

void SumAlongWindow(const uint8_t* in, const TWindowPlan& plan, int16_t* out, bool avx2)
{
    if (avx2)
        SumAlongWindowAvx2(in, plan, out);
    else
        SumAlongWindowPlain(in, plan, 0, out);
}

void SplitPlanes(const uint8_t* in, size_t count, size_t before, size_t after, uint8_t* planes[3])
{
    SplitPlanesPlain(in, count, before, after, planes);
}

void SplitPlanes(const int16_t* in, size_t count, size_t before, size_t after, int16_t* planes[3],
                 bool avx2)
{
    if (avx2)
        SplitPlanesAvx2(in, count, before, after, planes);
    else
        SplitPlanesPlain(in, count, before, after, planes);
}

}  // namespace lanczos
