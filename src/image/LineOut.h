// Where a line-by-line operation hands the lines of its result.
#pragma once

#include <cstdint>

#include "image/DibImage.h"

class TLineOut {
public:
    virtual ~TLineOut() = default;
    // Result picture line y (0 = top), in order; the pixels stay valid only
    // during the call and may be changed by it.
    virtual void Line(int32_t y, TPixel24* pixels) = 0;
};
