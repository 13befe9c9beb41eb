// One picture as the run would save it; see PicturePreview.h.
#include "job/PicturePreview.h"

#include <utility>

#include "base/TextTools.h"
#include "codec/JpegReader.h"
#include "image/LogoStamp.h"
#include "io/FileSystem.h"
#include "job/RunPlan.h"
#include "pipeline/PictureRun.h"
#include "steps/LogoStep.h"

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
        try {
            LoadLogo(plan.LogoPath, *logo);
        } catch (...) {
            report.print2("ERROR - Problem loading Logo.");
            return preview;
        }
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
    if (logo && preview.Encoded) {
        preview.LogoAdded =
            LogoPosition(preview.Width, preview.Height, *logo, plan.Picture.LogoStyle.Corner,
                         preview.LogoLeft, preview.LogoTop);
        preview.Logo = std::move(logo);
    }
    return preview;
}
