// Turning a picture upright by its EXIF Orientation (1..8): one of the eight
// lossless turns and mirrors of a 24-bit image, a pure permutation of its pixels.
//
// In a line pipeline the turn needs the whole picture (the first upright line
// takes a pixel from every stored line), so it is put where the picture is
// small: after a shrink, which then aims at the target with its sides swapped,
// and before an enlarge.
#pragma once

#include <cstdint>

#include "image/DibImage.h"

// Whether the orientation stands the picture on its side (5 to 8), so that its
// upright width is the stored height.
bool OrientationSwapsSides(int32_t Orientation);

// Which sides of the stored picture a kernel that works in storage order (boxes
// or samples placed from the left column and from the bottom line, as in a
// bottom-up image) must count from the far end instead, so that working on the
// stored picture gives exactly the boxes it would give the upright one: X, from
// the right column (orientations 2, 3, 5, 6); Y, from the top line (3, 4, 5, 8).
// A box shrink run so, then turned, equals the turn followed by the shrink.
struct TStoredMirrors {
    bool X = false;
    bool Y = false;
};
TStoredMirrors StoredMirrorsFor(int32_t Orientation);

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

// The same turn a line at a time, for a pipeline that hands lines on: fills Out
// (the upright width) with line Y, top first, of the upright picture of one
// stored Width x Height with this orientation. Stored holds the stored lines
// top first and packed, line k at Stored + k * Width. Y must lie within the
// upright height.
void UprightLine(const TPixel24* Stored, int32_t Width, int32_t Height, int32_t Orientation,
                 int32_t Y, TPixel24* Out);
