// Constant-alpha blend of two images of the same size and depth into a third:
// every byte D = S + floor((F - S) * Level / 256), F from First, S from Second.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/DibImage.h"

// Level is First's weight in 256ths: 0 gives Second, 256 gives First. A Level
// outside 0..256 is taken as the nearer end, so no byte can wrap. Dest may be the
// same image as First or Second. 8, 24 and 32 bits mix every byte of each row's
// pixels (never the row's gap bytes); 16 bits mixes each channel of its layout;
// other depths leave Dest as it was. Sources of another width, row count or depth
// than Dest raise std::invalid_argument.
void BlendConstant(TDibImage& Dest, const TDibImage& First, const TDibImage& Second, int32_t Level);

// How the byte mix is computed. Every path gives the same bytes; Auto takes the
// fastest the processor offers, the others exist so they can be checked against
// each other.
enum class TBlendPath {
    Auto,
    Formula,  // one byte at a time, straight from the formula
    Word32,   // four bytes per 32-bit word, two per multiplication; any processor
    Sse2,     // 16 bytes per step
    Avx2,     // 32 bytes per step
};

// Whether this processor can run Path (Auto, Formula and Word32 always can).
bool BlendPathAvailable(TBlendPath Path);
// The path Auto stands for, found once at start-up from the processor's features.
TBlendPath AutoBlendPath();

// The routines BlendConstant picks by the depth of Dest (8/24/32 and 16 bits).
// An unavailable Path falls back to Word32.
void BlendBytes(TDibImage& Dest, const TDibImage& First, const TDibImage& Second, int32_t Level,
                TBlendPath Path = TBlendPath::Auto);
void Blend16(TDibImage& Dest, const TDibImage& First, const TDibImage& Second, int32_t Level);

// One row of the byte mix: Count bytes, Level taken as in BlendConstant. Dest may
// equal First or Second.
void BlendByteRow(uint8_t* Dest, const uint8_t* First, const uint8_t* Second, size_t Count,
                  int32_t Level, TBlendPath Path = TBlendPath::Auto);
