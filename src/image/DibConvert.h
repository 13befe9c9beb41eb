// Depth conversion of a TDibImage in place, between any two of 1, 4, 8, 16, 24
// and 32 bits per pixel. The converters to 24 bits serve the logo; the others
// follow their one-line rules.
#pragma once

#include <cstdint>

#include "image/DibImage.h"

void ConvertToDepth(TDibImage& Image, int32_t NewBpp);
void ConvertPixels(const TDibImage& Source, TDibImage& Dest);

void Convert1To24(const TDibImage& Source, TDibImage& Dest);
void Convert4To24(const TDibImage& Source, TDibImage& Dest);
void Convert8To24(const TDibImage& Source, TDibImage& Dest);
void Convert16To24(const TDibImage& Source, TDibImage& Dest);
void Convert32To24(const TDibImage& Source, TDibImage& Dest);
