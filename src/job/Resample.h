// Bringing a decoded picture to its target size: the size rule, and the two
// kernels (box-average shrink, bilinear enlarge) that fill the result image.
#pragma once

#include <cstdint>

#include "image/DibImage.h"
#include "job/JobTypes.h"

enum class ResizeKind { Copy, Shrink, Enlarge };

struct TTargetSize {
    int32_t TW = 0;
    int32_t TH = 0;
};

// Target width and height from the settings' aspect rule and the picture's size.
TTargetSize ComputeTargetSize(const TJobSettings& settings, int32_t W, int32_t H);

// (Re)allocates result and fills it from source at TW x TH.
ResizeKind ResizeToTarget(const TDibImage& source, TDibImage& result, int32_t TW, int32_t TH);

// Both fill an already allocated 24-bit result from a 24-bit source.
void ShrinkAverage(const TDibImage& source, TDibImage& result);
void EnlargeBilinear(const TDibImage& source, TDibImage& result);
