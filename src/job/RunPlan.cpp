// The checks of a run's settings and its plan; see RunPlan.h. Each value is read
// once, here: what a check reads is what the pictures get.
#include "job/RunPlan.h"

#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "base/TextTools.h"
#include "codec/PngReader.h"
#include "image/LogoStamp.h"
#include "io/FileSystem.h"
#include "pipeline/FailureCause.h"
#include "steps/LogoStep.h"

uint64_t DefaultMemoryLimit()
{
    const uint64_t twoGiB = uint64_t(2) << 30;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return twoGiB;
    return std::min(twoGiB, uint64_t(pages) * uint64_t(pageSize) / 2);
}

int32_t QualityFromIndex(int32_t QualityIndex)
{
    if (QualityIndex >= 0 && QualityIndex <= 19) return 100 - 5 * QualityIndex;
    return DefaultJpegQuality;
}

bool CheckSettings(const TJobSettings& Settings, TJobObserver& Observer, TRunPlan& Plan)
{
    if (!CheckValues(Settings, Observer, Plan)) return false;

    // The destination is created before the source is checked, so a missing one
    // exists even when the run stops at the next check. Only an empty path raises.
    // A dry run creates nothing and takes a destination still to be made.
    if (Plan.DryRun && Plan.DestDir.empty()) throw EFileError("Unable to create directory");
    if (!Plan.DryRun) CreateFolderPath(Plan.DestDir);
    if (!FolderExists(Plan.SourceDir)) {
        Observer.print2("ERROR - Source Folder Not Found");
        return false;
    }
    if (!FolderExists(Plan.DestDir) && !(Plan.DryRun && !PathTaken(Plan.DestDir))) {
        Observer.print2("ERROR - Destination Folder Not Found");
        return false;
    }
    if (!Plan.LogoPath.empty() && !FileExistsAt(Plan.LogoPath)) {
        Observer.print2("ERROR - Logo Not Found");
        Observer.print2("...Tip: If you do not want to display a logo, leave the field blank.");
        return false;
    }
    return true;
}

bool CheckValues(const TJobSettings& Settings, TJobObserver& Observer, TRunPlan& Plan)
{
    const TJobSettings& s = Settings;
    Plan.SourceDir = TrimTrailingChar(TrimText(s.SourceDir), '/');
    Plan.DestDir = TrimTrailingChar(TrimText(s.DestDir), '/');
    Plan.LogoPath = TrimText(s.LogoPath);
    Observer.ShowFolders(Plan.SourceDir, Plan.DestDir, Plan.LogoPath);

    TPictureOptions& picture = Plan.Picture;
    picture.Target = TargetRuleFromTexts(s.AspectMode, s.WidthText, s.HeightText);
    picture.Target.NoEnlarge = s.NoEnlarge;
    if (picture.Target.Width == 0 && s.AspectMode != 1) {
        Observer.print2("ERROR - Bad Width.");
        return false;
    }
    if (picture.Target.Height == 0 && s.AspectMode != 0) {
        Observer.print2("ERROR - Bad Height.");
        return false;
    }
    int32_t key[3] = {0, 0, 0};
    if (!s.ColorKeyText.empty()) {
        std::vector<std::string> pieces;
        SplitText(',', s.ColorKeyText, pieces);
        if (pieces.size() < 3) {
            Observer.print2("ERROR - RGB Transparency Color Key could not be read.");
            Observer.print2(
                "...Note: RGB values should be represented by 3 values separated by a comma, in "
                "the range 0..255.");
            return false;
        }
        for (int c = 0; c < 3; ++c) key[c] = IntOrDefault(pieces[size_t(c)], 0);
    }
    picture.LogoStyle = LogoStyleOf(s.LogoCorner, !s.ColorKeyText.empty(), key[0], key[1], key[2],
                                    s.LogoAlphaIndex);
    if (s.LogoAlphaPercent >= 0) picture.LogoStyle.Level = LevelOfAlphaPercent(s.LogoAlphaPercent);
    picture.LogoLayout = TLogoLayout{s.LogoSizePercent, s.LogoMargin, s.LogoCenter};
    picture.Quality = s.QualityPercent > 0 ? s.QualityPercent : QualityFromIndex(s.QualityIndex);
    picture.Coding.Progressive = s.Progressive;
    picture.Coding.OptimizeTables = s.OptimizeCoding;
    picture.FastDecode = s.FastDecode;
    picture.AutoOrient = s.AutoOrient;
    picture.ToSrgb = s.ToSrgb;
    picture.Metadata = s.Metadata == 1   ? TMetadataKeep::Icc
                       : s.Metadata == 2 ? TMetadataKeep::All
                                         : TMetadataKeep::None;
    picture.StripGps = s.StripGps;
    picture.Filter = s.Filter;
    picture.Sharpen = s.Sharpen;
    Plan.Jobs = s.Jobs > 1 ? size_t(s.Jobs) : 1;
    Plan.HeldBytesLimit = s.HeldBytesLimit;
    Plan.Strict = s.Strict;
    Plan.MemoryLimit = s.MemoryLimit > 0 ? s.MemoryLimit : DefaultMemoryLimit();
    // A logo scaled to the pictures keeps a few stamps between pictures: an eighth
    // of the budget at most, and never more than a folder of real logos needs.
    picture.LogoKeptBytes = std::min<uint64_t>(uint64_t(32) << 20, Plan.MemoryLimit / 8);
    Plan.Recursive = s.Recursive;
    Plan.SkipExisting = s.SkipExisting;
    Plan.DryRun = s.DryRun;
    Plan.FilesFrom = s.FilesFrom;
    Plan.NulSeparatedNames = s.NulSeparatedNames;
    Plan.ShardIndex = s.ShardIndex;
    Plan.ShardCount = s.ShardCount > 0 ? s.ShardCount : 1;
    return true;
}

bool LoadPlanLogo(const TRunPlan& Plan, TDibImage& Logo, TJobObserver& Observer)
{
    std::string reason;
    std::string cause;
    try {
        LoadLogo(Plan.LogoPath, Logo, Plan.MemoryLimit);
        ReadyLogo(Logo, Plan.Picture.LogoStyle, Plan.Picture.LogoLayout, Plan.MemoryLimit);
        const uint64_t share =
            LogoMemoryShare(Logo, Plan.Picture.LogoLayout, Plan.Picture.LogoKeptBytes);
        if (share > Plan.MemoryLimit)
            throw std::length_error("The logo needs " +
                                    std::to_string((share + (1 << 20) - 1) >> 20) +
                                    " MB, more than the memory limit of " +
                                    std::to_string(Plan.MemoryLimit >> 20) + " MB");
        return true;
    } catch (const EPngError& e) {
        reason = e.what();
        cause = FailureCause(std::current_exception());
    } catch (...) {
        cause = FailureCause(std::current_exception());
    }
    Observer.print2("ERROR - Problem loading Logo.");
    // A PNG file says why it was refused: a damaged, huge or bomb-like file is
    // told apart from one that is merely not a logo.
    if (!reason.empty())
        Observer.print2("...PNG logo " + EscapeControls(Plan.LogoPath) + ": " + reason + ".");
    Observer.print2("...make sure that the logo is a valid .BMP or .PNG file.");
    if (!cause.empty()) Observer.printCause(cause);
    return false;
}
