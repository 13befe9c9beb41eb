// The logo step; see LogoStep.h.
#include "steps/LogoStep.h"

#include "codec/BmpReader.h"
#include "image/DibConvert.h"

void LoadLogo(const std::string& path, TDibImage& logo)
{
    LoadBmpFile(logo, path);
    ConvertToDepth(logo, 24);
}
