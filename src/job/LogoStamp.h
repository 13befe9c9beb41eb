// The logo of a run: loaded once from its bitmap file and converted to 24 bits,
// then stamped into one corner of every picture with the colour key and the
// translucency level.
#pragma once

#include <cstdint>
#include <string>

#include "image/DibImage.h"

enum class LogoOutcome { Added, TooBig };

// LoadBmpFile then ConvertToDepth(24). Any failure escapes as an error.
void LoadLogo(const std::string& path, TDibImage& logo);

LogoOutcome StampLogo(TDibImage& result, const TDibImage& logo, int32_t corner, bool useKey,
                      int32_t keyRed, int32_t keyGreen, int32_t keyBlue, int32_t alphaIndex);

// Copies every logo pixel that differs from key to the same picture position in patch.
void StampKeyed(const TDibImage& logo, TDibImage& patch, TPixel24 key);
