// The batch run. One picture's road: load stage (read the file and its header),
// memory stage (decode, target size, white canvas), resize stage, logo stage,
// drawing onto the canvas, save stage. A failing stage reports itself with the
// picture's name and costs only that picture; the run goes on with the next.
#include "job/BatchRun.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/FileSystem.h"
#include "codec/JpegCodec.h"
#include "image/DibImage.h"
#include "job/LogoStamp.h"
#include "job/Resample.h"
#include "job/TextTools.h"

namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop request is set from signal handlers");

// Ends a picture after its stage has reported; carries no message of its own.
struct TSkipPicture {};

bool IsJpegName(const std::string& Name)
{
    const size_t dot = Name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = LowerAscii(Name.substr(dot));
    return ext == ".jpg" || ext == ".jpeg";
}

// The name as the panes show it: lower-cased, and with control characters escaped
// so that every message stays on one line whatever the file is called.
std::string DisplayName(const std::string& Name)
{
    std::string out;
    for (const char c : LowerAscii(Name)) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (u < 32 || u == 127) {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else
            out += c;
    }
    return out;
}

template <typename Fn>
void Stage(TJobObserver& observer, const char* report, const std::string& name, Fn&& work)
{
    try {
        work();
    } catch (...) {
        observer.print2(report + name + ").");
        throw TSkipPicture();
    }
}

struct TRun {
    TJobSettings s;
    TJobObserver& observer;
    std::unique_ptr<TDibImage> logo = std::make_unique<TDibImage>();
    int32_t keyRed = 0, keyGreen = 0, keyBlue = 0;
    int32_t imageCount = 0;
    int32_t imageNumber = 0;

    void Body();
    bool Checks();
    void Picture(const std::string& Name);
    void Closing();
};

bool TRun::Checks()
{
    if (IntOrDefault(TrimText(s.WidthText), 0) == 0 && s.AspectMode != 1) {
        observer.print2("ERROR - Bad Width.");
        return false;
    }
    if (IntOrDefault(TrimText(s.HeightText), 0) == 0 && s.AspectMode != 0) {
        observer.print2("ERROR - Bad Height.");
        return false;
    }
    if (!s.ColorKeyText.empty()) {
        std::vector<std::string> pieces;
        SplitText(',', s.ColorKeyText, pieces);
        if (pieces.size() < 3) {
            observer.print2("ERROR - RGB Transparency Color Key could not be read.");
            observer.print2(
                "...Note: RGB values should be represented by 3 values separated by a comma, in "
                "the range 0..255.");
            return false;
        }
        keyRed = IntOrDefault(pieces[0], 0);
        keyGreen = IntOrDefault(pieces[1], 0);
        keyBlue = IntOrDefault(pieces[2], 0);
    }
    // The destination is created before the source is checked, so a missing one
    // exists even when the run stops at the next check. Only an empty path raises.
    CreateFolderPath(s.DestDir);
    if (!FolderExists(s.SourceDir)) {
        observer.print2("ERROR - Source Folder Not Found");
        return false;
    }
    if (!FolderExists(s.DestDir)) {
        observer.print2("ERROR - Destination Folder Not Found");
        return false;
    }
    if (!s.LogoPath.empty() && !FileExistsAt(s.LogoPath)) {
        observer.print2("ERROR - Logo Not Found");
        observer.print2("...Tip: If you do not want to display a logo, leave the field blank.");
        return false;
    }
    return true;
}

void TRun::Body()
{
    observer.ClearLog();
    observer.print1("Checking for user errors.");
    s.SourceDir = TrimTrailingChar(TrimText(s.SourceDir), '/');
    s.DestDir = TrimTrailingChar(TrimText(s.DestDir), '/');
    s.LogoPath = TrimText(s.LogoPath);
    observer.ShowFolders(s.SourceDir, s.DestDir, s.LogoPath);
    if (!Checks()) return;

    observer.print1("Checking logo.");
    if (!s.LogoPath.empty()) {
        try {
            LoadLogo(s.LogoPath, *logo);
        } catch (...) {
            observer.print2("ERROR - Problem loading Logo.");
            observer.print2("...make sure that the logo is a valid .BMP file.");
            return;
        }
    }

    observer.print1("Checking files.");
    for (const std::string& name : ListFolder(s.SourceDir))
        if (IsJpegName(name)) ++imageCount;
    if (imageCount == 0) {
        observer.print2("ERROR - No JPG or JPEG images found in Source Folder.");
        return;
    }
    observer.SetProgressMax(imageCount);
    observer.print1("Starting batch job (" + std::to_string(imageCount) + " images found).");
    observer.print1("");

    // The whole listing is taken before the first picture is written, so files the
    // run writes into the folder it reads are never taken for new pictures.
    const std::vector<std::string> names = ListFolder(s.SourceDir);
    for (const std::string& name : names) {
        if (!IsJpegName(name)) continue;
        if (BatchStopRequested()) return;
        Picture(name);
    }
    observer.print1("");
    observer.print1("Finished without premature failure.");
}

void TRun::Picture(const std::string& Name)
{
    ++imageNumber;
    const std::string name = DisplayName(Name);
    try {
        // The working set of this picture, released when the picture ends.
        TJpegPicture picture;
        std::unique_ptr<TDibImage> source;
        TDibImage result, canvas;
        TTargetSize target;

        observer.print1("Loading " + std::to_string(imageNumber) + " of " +
                        std::to_string(imageCount) + " (" + name + ")...");
        Stage(observer, "Problem loading image (", name,
              [&] { picture = LoadJpegFile(JoinPath(s.SourceDir, Name)); });

        Stage(observer, "Problem working with memory for (", name, [&] {
            source = DecodeJpeg(picture);
            picture = TJpegPicture();  // the file's bytes are no longer needed
            observer.print1("...image aquired.");
            target = ComputeTargetSize(s, source->Width(), source->AbsHeight);
            // A side of 0 or less would make an empty file; refuse it here.
            if (target.TW <= 0 || target.TH <= 0) throw std::runtime_error("");
            canvas.Allocate(target.TW, target.TH, 24);
            std::memset(canvas.Bits, 255, canvas.SizeImage());
        });

        Stage(observer, "Problem resizing (", name, [&] {
            const ResizeKind kind = ResizeToTarget(*source, result, target.TW, target.TH);
            source.reset();
            observer.print1(kind == ResizeKind::Copy     ? "...copy complete."
                            : kind == ResizeKind::Shrink ? "...shrink complete."
                                                         : "...enlarge complete.");
        });

        if (!s.LogoPath.empty()) {
            Stage(observer, "Problem applying logo (", name, [&] {
                const LogoOutcome outcome =
                    StampLogo(result, *logo, s.LogoCorner, !s.ColorKeyText.empty(), keyRed,
                              keyGreen, keyBlue, s.LogoAlphaIndex);
                if (outcome == LogoOutcome::TooBig)
                    observer.print2("Note: logo to big for image (" + name + ").  Not added.");
                else
                    observer.print1("...added logo.");
            });
        }

        result.DrawToDevice(canvas.DC.get(), 0, 0);

        Stage(observer, "Problem Saving (", name, [&] {
            observer.print1("...Saving JPEG.");
            SaveJpegFile(canvas, QualityFromIndex(s.QualityIndex),
                         JoinPath(s.DestDir, LowerAscii(Name)));
            observer.print1("...JPEG Saved.");
        });
        observer.print1("");
    } catch (...) {
        observer.print1("Skipped.");
        observer.print1("");
    }
    observer.SetProgressPosition(imageNumber);
}

void TRun::Closing()
{
    observer.print1("");
    observer.print1("BATCH ATTEMPT COMPLETE.");
    observer.print1("");
    observer.SetRunning(false);
    logo.reset();
    observer.SetProgressPosition(0);
}

}  // namespace

void RequestBatchStop() { stopRequested.store(true); }
bool BatchStopRequested() { return stopRequested.load(); }
void ClearBatchStop() { stopRequested.store(false); }

int32_t QualityFromIndex(int32_t QualityIndex)
{
    if (QualityIndex >= 0 && QualityIndex <= 19) return 100 - 5 * QualityIndex;
    return DefaultJpegQuality;
}

void RunBatch(const TJobSettings& settings, TJobObserver& observer)
{
    TRun run{settings, observer};
    observer.SetRunning(true);
    try {
        run.Body();
    } catch (...) {
        // Only the destination error of an empty path gets here; it goes on to
        // the front end once the run has closed.
        run.Closing();
        throw;
    }
    run.Closing();
}
