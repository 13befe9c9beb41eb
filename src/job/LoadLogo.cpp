// LoadLogo: the logo's bitmap file read at its own depth, then brought to the
// 24 bits of the pictures. Kept apart from the stamping so that code which only
// stamps does not need the bitmap reader and the depth conversion.
#include "image/DibConvert.h"
#include "job/LogoStamp.h"

void LoadLogo(const std::string& path, TDibImage& logo)
{
    logo.LoadBmpFile(path);
    ConvertToDepth(logo, 24);
}
