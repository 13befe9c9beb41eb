// Rounding to the nearest integer, a tie going to the even one: of an extended
// (64-bit significand) value, and of a box average, sum / count, exactly, by a
// multiplication with a reciprocal made once per count.
#pragma once

#include <cstdint>

// The integer nearest to x, a tie going to the even integer.
int64_t RoundEven(long double x);

// Exact for every count >= 1 and every sum <= 255 * count (a byte channel summed
// over count pixels), which is all the shrink asks of it.
//
// A 64-bit-significand division followed by round-half-even gives the same value
// as this integer rounding: the quotient is at most 255, so its representation
// error is below 2^-56, while a quotient that is not exactly k + 1/2 lies at least
// 1/(2 * count) away from it, far more than that for any count below 2^55. So the
// rounded quotient falls on the same side of every half-way point as the exact one.
struct TRoundedQuotient {
    // Mul = ceil(2^Shift / Count). For sum <= 255 * Count, floor(sum * Mul / 2^Shift)
    // is floor(sum / Count) as long as sum * Count < 2^Shift, which holds for every
    // Count up to MaxReciprocal; sum * Mul then stays below 2^64.
    static constexpr unsigned Shift = 56;
    static constexpr uint64_t MaxReciprocal = uint64_t(1) << 24;

    uint64_t Count = 1;
    uint64_t Mul = uint64_t(1) << Shift;  // 0 above MaxReciprocal: divide instead

    TRoundedQuotient() = default;
    explicit TRoundedQuotient(uint64_t count)
        : Count(count), Mul(count <= MaxReciprocal ? ((uint64_t(1) << Shift) - 1) / count + 1 : 0)
    {
    }

    uint64_t operator()(uint64_t sum) const
    {
        return Rounded(sum, Mul != 0 ? (sum * Mul) >> Shift : sum / Count);
    }

    // The same for a Count of at most MaxReciprocal, without a branch or division.
    uint64_t ByReciprocal(uint64_t sum) const { return Rounded(sum, (sum * Mul) >> Shift); }

private:
    // q = floor(sum / Count); up by one past the half, and at the half when q is odd.
    uint64_t Rounded(uint64_t sum, uint64_t q) const
    {
        const uint64_t twiceRest = 2 * (sum - q * Count);
        return q + (uint64_t(twiceRest > Count) | (uint64_t(twiceRest == Count) & q));
    }
};
