// The mapping from the settings file's values to a run's settings; see
// JobSettings.h.
#include "job/JobSettings.h"

namespace {

// Gives v when it is an index of a list whose last index is last, else -1 (nothing selected):
// InList(3, 3) gives 3, while InList(4, 3) and InList(-1, 3) give -1.
int32_t InList(int32_t v, int32_t last)
{
    return v >= 0 && v <= last ? v : -1;
}

}  // namespace

TJobSettings SettingsFromValues(const TSettingsValues& Values)
{
    TJobSettings s;
    s.SourceDir = Values.Source;
    s.DestDir = Values.Dest;
    s.LogoPath = Values.Logo;
    s.ColorKeyText = Values.TransColorKey;
    s.WidthText = Values.Width;
    s.HeightText = Values.Height;
    // Only 0 and 1 are taken as stored; 3 (fit inside) or any other number becomes 2, and 3 is set
    // only later, by the Fit Inside row of the further options.
    s.AspectMode = Values.AspectRatioOption == 0 || Values.AspectRatioOption == 1
                       ? Values.AspectRatioOption
                       : 2;
    s.LogoCorner = InList(Values.LogoRelativeTo, 3);
    s.LogoAlphaIndex = InList(Values.LogoAlpha, 20);
    s.QualityIndex = InList(Values.JpegImageQuality, 19);
    return s;
}
