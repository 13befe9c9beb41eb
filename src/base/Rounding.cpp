// RoundEven; see Rounding.h.
#include "base/Rounding.h"

#include <cmath>

int64_t RoundEven(long double x)
{
    // The default rounding mode is to nearest with ties to even; nearbyintl uses it.
    return int64_t(std::nearbyintl(x));
}
