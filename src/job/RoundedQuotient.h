// The rounded average of a box: sum / count to the nearest integer, a tie going to
// the even one, exactly, by a multiplication with a reciprocal made once per count.
#pragma once

#include <cstdint>

// Exact for every count >= 1 and every sum <= 255 * count (a byte channel summed
// over count pixels), which is all the shrink asks of it.
//
// A 64-bit-significand division followed by round-half-even gives the same value
// as this integer rounding: the quotient is at most 255, so its representation
// error is below 2^-56, while a quotient that is not exactly k + 1/2 lies at least
// 1/(2 * count) away from it, far more than that for any count below 2^55. So the
// rounded quotient falls on the same side of every half-way point as the exact one.
struct TRoundedQuotient {
    uint64_t Count = 1;
    // ceil(2^64 / Count): floor(sum * Mul / 2^64) is floor(sum / Count) whenever
    // sum * Count < 2^64, which sum <= 255 * Count guarantees up to MaxReciprocal.
    // 0 where that does not hold (and for Count 1): divide instead.
    uint64_t Mul = 0;

    static constexpr uint64_t MaxReciprocal = uint64_t(1) << 28;

    TRoundedQuotient() = default;
    explicit TRoundedQuotient(uint64_t count)
        : Count(count), Mul(count > 1 && count <= MaxReciprocal ? UINT64_MAX / count + 1 : 0)
    {
    }

    uint64_t operator()(uint64_t sum) const
    {
        uint64_t q;
        if (Mul != 0)
            q = uint64_t((static_cast<unsigned __int128>(sum) * Mul) >> 64);
        else
            q = sum / Count;
        const uint64_t twiceRest = 2 * (sum - q * Count);
        if (twiceRest > Count || (twiceRest == Count && (q & 1))) ++q;
        return q;
    }
};
