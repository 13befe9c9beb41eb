// The resize step; see ResizeStep.h.
#include "steps/ResizeStep.h"

#include <limits>

#include "base/Rounding.h"
#include "base/TextTools.h"

namespace {

int32_t ClampToInt32(int64_t v)
{
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// typed / same, rounded, times other, rounded, then to the nearest integer: two
// separate roundings with a 64-bit significand, in this order, decide the ties
// (640 x 480 at width 334 gives 251, where the exact 250.5 would give 250).
// A side of 0 has no ratio: the derived side is 0. Values beyond int32 saturate,
// so an absurd size is refused by the allocation instead of wrapping to a
// plausible one.
int32_t DerivedSide(int32_t typed, int32_t same, int32_t other)
{
    if (same == 0) return 0;
    const long double quotient = static_cast<long double>(typed) / static_cast<long double>(same);
    const long double product = quotient * static_cast<long double>(other);
    return ClampToInt32(RoundEven(product));
}

}  // namespace

TTargetRule TargetRuleFromTexts(int32_t AspectMode, const std::string& WidthText,
                                const std::string& HeightText)
{
    return TTargetRule{AspectMode, IntOrDefault(TrimText(WidthText), 0),
                       IntOrDefault(TrimText(HeightText), 0)};
}

TTargetSize ComputeTargetSize(const TTargetRule& Rule, int32_t W, int32_t H)
{
    TTargetSize t;
    switch (Rule.AspectMode) {
    case 0:
        t.TW = Rule.Width;
        t.TH = DerivedSide(t.TW, W, H);
        break;
    case 1:
        t.TH = Rule.Height;
        t.TW = DerivedSide(t.TH, H, W);
        break;
    default:
        t.TW = Rule.Width;
        t.TH = Rule.Height;
        break;
    }
    return t;
}
