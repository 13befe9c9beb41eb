// The logo step: the run's logo, loaded once from its bitmap file, stamped into
// one corner of every picture with the colour key and the translucency level.
#pragma once

#include <string>

#include "image/DibImage.h"

// LoadBmpFile then ConvertToDepth(24). Any failure escapes as an error.
void LoadLogo(const std::string& path, TDibImage& logo);
