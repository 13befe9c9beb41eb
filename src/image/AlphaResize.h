// Scaling an image with transparency (a logo) to another size in premultiplied
// alpha: each source colour counts in proportion to its alpha, so the colour of
// transparent pixels (often black) never bleeds into a soft edge as a dark fringe.
// Along a side that shrinks each result pixel is the area-weighted box average of
// the source pixels it covers; along a side that grows it is bilinear between the
// two nearest source pixel centres; a side that keeps its length is copied.
#pragma once

#include <cstdint>

#include "image/DibImage.h"

// Source: 32 bits a pixel (blue, green, red, straight alpha) or 24 bits (taken as
// opaque), either row order, at least 1 x 1. Result: (re)allocated bottom-up at
// Width x Height (both at least 1), 32 bits, straight alpha; never Source itself.
//
// With integer weights w (their sum W over a result pixel) the result is, rounded
// to the nearest integer with halves going up:
//   alpha  = sum(w * a) / W
//   colour = sum(w * a * c) / sum(w * a), and 0 where sum(w * a) is 0,
// so a colour is exact wherever the covered pixels agree on it, whatever their
// alpha. Raises std::invalid_argument for other depths, an empty source or a size
// below 1, and EDibAllocError when the result does not fit pixel memory.
void ResizeAlpha(const TDibImage& Source, int32_t Width, int32_t Height, TDibImage& Result);
