// Constant-alpha blend of two images of the same size and depth into a third:
// every byte D = S + floor((F - S) * Level / 256), F from First, S from Second.
#pragma once

#include <cstdint>

#include "image/DibImage.h"

void BlendConstant(TDibImage& Dest, const TDibImage& First, const TDibImage& Second,
                   int32_t Level);
