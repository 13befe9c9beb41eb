// One picture as the run would save it; see PicturePreview.h.
#include "job/PicturePreview.h"

#include <algorithm>
#include <utility>

#include "base/TextTools.h"
#include "codec/JpegReader.h"
#include "io/FileSystem.h"
#include "job/RunPlan.h"
#include "pipeline/PictureRun.h"
#include "steps/LogoPlace.h"

namespace {

// Keeps a picture's report lines for its preview; a run's other reports have
// no place here.
class TPreviewReport : public TJobObserver {
public:
    explicit TPreviewReport(TPicturePreview& preview) : preview_(preview) {}
    void print1(const std::string& line) override { preview_.Lines.push_back(line); }
    void print2(const std::string& line) override { preview_.Errors.push_back(line); }
    void ClearLog() override {}
    void SetProgressMax(int32_t) override {}
    void SetProgressPosition(int32_t) override {}
    void SetRunning(bool) override {}
    void ShowFolders(const std::string&, const std::string&, const std::string&) override {}

private:
    TPicturePreview& preview_;
};

}  // namespace

TPicturePreview PreviewPicture(const TJobSettings& Settings, const std::string& Name)
{
    TPicturePreview preview;
    TPreviewReport report(preview);
    TRunPlan plan;
    if (!CheckValues(Settings, report, plan)) return preview;
    std::shared_ptr<TDibImage> logo;
    if (!plan.LogoPath.empty()) {
        if (!FileExistsAt(plan.LogoPath)) {
            report.print2("ERROR - Logo Not Found");
            return preview;
        }
        logo = std::make_shared<TDibImage>();
        if (!LoadPlanLogo(plan, *logo, report)) return preview;
        plan.Picture.Logo = logo.get();
    }

    const std::string path = JoinPath(plan.SourceDir, Name);
    try {
        const TJpegPicture header = LoadJpegFile(path);
        preview.SourceWidth = header.Width;
        preview.SourceHeight = header.Height;
        const TTargetSize target =
            ComputeTargetSize(plan.Picture.Target, header.Width, header.Height);
        preview.Width = target.TW;
        preview.Height = target.TH;
        preview.Kind = ResizeKindFor(header.Width, header.Height, target.TW, target.TH);
    } catch (...) {
        // The picture's own load stage reports it below.
    }

    // The run's own steps and pipeline, the picture numbered as the only one.
    const std::string shown = EscapeControls(LowerAscii(Name));
    report.print1("Loading 1 of 1 (" + shown + ")...");
    TPictureResult result = RunPicture(path, shown, MakeStepList(plan.Picture), report);
    preview.Encoded = result.Encoded;
    preview.Output = std::move(result.Output);
    if (preview.Encoded) {
        // The size the file has and the resize the steps reported: what the run
        // does, whichever steps turn or size the picture on its way.
        TJpegPicture saved = JpegFromMemory(std::move(preview.Output));
        preview.Output = std::move(saved.Data);
        preview.Width = saved.Width;
        preview.Height = saved.Height;
        const std::pair<const char*, ResizeKind> kinds[] = {
            {"...copy complete.", ResizeKind::Copy},
            {"...shrink complete.", ResizeKind::Shrink},
            {"...enlarge complete.", ResizeKind::Enlarge}};
        for (const std::string& line : preview.Lines)
            for (const auto& [said, kind] : kinds)
                if (line == said) preview.Kind = kind;
    }
    const bool added = std::find(preview.Lines.begin(), preview.Lines.end(), "...added logo.") !=
                       preview.Lines.end();
    if (logo && preview.Encoded && added) {
        // Its size and place as the logo step works them out for this picture.
        const TLogoLayout& layout = plan.Picture.LogoLayout;
        TLogoSize size{logo->Width(), logo->AbsHeight};
        if (layout.SizePercent > 0)
            size = LogoSizeFor(layout.SizePercent, preview.Width, size.Width, size.Height);
        const TLogoPlace place =
            PlaceLogo(plan.Picture.LogoStyle.Corner, layout.Center, layout.Margin, preview.Width,
                      preview.Height, size.Width, size.Height);
        preview.LogoAdded = place.Fits;
        preview.LogoLeft = place.X;
        preview.LogoTop = place.Y;
        preview.LogoWidth = size.Width;
        preview.LogoHeight = size.Height;
        preview.Logo = std::move(logo);
    }
    return preview;
}

bool LogoColourAt(const TPicturePreview& Preview, int32_t X, int32_t Y, TPixel24& Colour)
{
    const TDibImage* logo = Preview.Logo.get();
    if (!logo || !Preview.LogoAdded || Preview.LogoWidth < 1 || Preview.LogoHeight < 1)
        return false;
    const int64_t dx = int64_t(X) - Preview.LogoLeft, dy = int64_t(Y) - Preview.LogoTop;
    if (dx < 0 || dy < 0 || dx >= Preview.LogoWidth || dy >= Preview.LogoHeight) return false;
    // The logo pixel whose area holds the output pixel's centre.
    const int64_t lx = (2 * dx + 1) * logo->Width() / (2 * int64_t(Preview.LogoWidth));
    const int64_t ly = (2 * dy + 1) * logo->AbsHeight / (2 * int64_t(Preview.LogoHeight));
    const int32_t row = logo->Height() > 0 ? logo->AbsHeight - 1 - int32_t(ly) : int32_t(ly);
    const uint8_t* p = logo->Rows8(row) + lx * (logo->Bpp() / 8);
    Colour.Blue = p[0];
    Colour.Green = p[1];
    Colour.Red = p[2];
    return true;
}
