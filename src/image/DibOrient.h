// Turning a picture upright by its EXIF Orientation (1..8): one of the eight
// lossless turns and mirrors of a 24-bit image, a pure permutation of its pixels.
#pragma once

#include <cstdint>

#include "image/DibImage.h"

// Whether the orientation stands the picture on its side (5 to 8), so that its
// upright width is the stored height.
bool OrientationSwapsSides(int32_t Orientation);

// Fills Result, (re)allocated as a bottom-up 24-bit image, with the upright picture
// of the 24-bit Source stored with this orientation (top-down or bottom-up). By
// the EXIF definition of where the stored 0th row and 0th column go:
//   1 row top, column left (as stored)   5 row left, column top (transposed)
//   2 row top, column right               6 row right, column top (turned 90 clockwise)
//   3 row bottom, column right (180)      7 row right, column bottom
//   4 row bottom, column left             8 row left, column bottom (90 anticlockwise)
// Any other value counts as 1. Result must not be Source. Raises
// std::invalid_argument for another depth, EDibAllocError as Allocate does.
void OrientDib(const TDibImage& Source, TDibImage& Result, int32_t Orientation);
