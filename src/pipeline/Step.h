// A step of the picture pipeline, and what it plans and does for one picture.
//
// Before a picture is decoded, every step in turn plans its part (TStep::Plan):
// it reads the plan as the steps before it left it, adjusts it (the size the
// picture leaves with, the scale to decode at) and gives its work for the
// picture. Each work may give a line stage; the decoded lines pass through the
// stages in step order. Then, step by step, each work reports at its turn; the
// first step whose stage failed is blamed with its stage's text and the picture
// ends there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/HugeBlock.h"
#include "codec/JpegReader.h"
#include "pipeline/LineStage.h"
#include "pipeline/PictureInfo.h"
#include "pipeline/ReportLines.h"

// The stages of a picture whose failures are reported, each by its own text.
enum class TStage { Load, Memory, Resize, Logo, Save };

// "Problem loading image (", "Problem working with memory for (", ... : the
// report of a failed stage, which the picture's name and ")." complete.
const char* StageFailureText(TStage Stage);

// What the steps decide for one picture before it is decoded.
struct TPicturePlan {
    TPictureInfo Info;
    // The decode's scale in eighths, 1..8: a step that shrinks may ask for less.
    int32_t DecodeEighths = 8;
    // The picture's size as it leaves the steps planned so far. Every size a plan
    // passes through must be one a picture can have (above 0, within pixel
    // memory); the memory stage refuses the picture otherwise.
    int32_t Width = 0;
    int32_t Height = 0;
    // How the lines, as they leave the steps planned so far, are still to be
    // turned to stand upright: an EXIF orientation, 1 when they stand upright.
    // Width and Height are the size of the lines as they pass, so while a turn
    // is pending they are the stored sides. The step that places the picture's
    // target size turns it (it knows where the turn costs least), so every step
    // after it sees upright lines.
    int32_t Turn = 1;
    // The picture was turned upright on its way: its metadata must say so.
    bool Turned = false;
    // The colours were converted from the picture's own profile to sRGB.
    bool ColoursConverted = false;
    // Set by a step that converts a four-component picture's colours as it is
    // decoded (at full size, from the decoder's CMYK samples); null: the reader
    // approximates them.
    TCmykLineConverter CmykLines;
    // Whether a step before made the picture smaller (the resize step's shrink).
    bool Shrunk = false;
};

// A step's turn in the picture's report: where its lines go, the picture's name
// as the panes show it, the file the picture becomes (the save step fills it),
// and, when the picture's file may not be written, the error line that says why
// (the save step reports it in place of saving).
struct TStepTurn {
    TReportLines& Lines;
    const std::string& Name;
    TFileBytes& Output;
    const std::string& SaveRefusal;
};

// Raised by a step that has reported its own failure: the picture ends there
// without the stage's text.
struct EStepReported {};

// One step's part in one picture, from its plan to its report.
class TStepWork {
public:
    virtual ~TStepWork() = default;
    // The step's line stage for this picture; null when the lines pass as they are.
    virtual std::unique_ptr<TLineStage> MakeStage() { return nullptr; }
    // Lines of the step's turn that come before its outcome is known.
    virtual void Announce(TStepTurn&) {}
    // The step's lines at its turn, once every line has passed through a stage
    // that did not fail. Raising here fails the step too.
    virtual void Report(TStepTurn& Turn) = 0;
    // In a dry run, in place of the other three: the step's lines for what it
    // would do, from its plan alone. Raising here fails the step.
    virtual void Outline(TStepTurn&) {}
};

// A step of a run: made once per run from its options, shared by the pictures
// worked on side by side, so Plan reads nothing but the step's own options.
class TStep {
public:
    virtual ~TStep() = default;
    // The stage whose text reports this step's failures.
    virtual TStage Stage() const = 0;
    // Plans the step's part of one picture. A failure here is the memory stage's.
    virtual std::unique_ptr<TStepWork> Plan(TPicturePlan& Plan) const = 0;
    // Whether the step needs the picture's metadata segments (TPictureInfo's
    // Markers and Orientation), which are then read before the steps plan.
    virtual bool ReadsMarkers() const { return false; }
};

using TStepList = std::vector<std::unique_ptr<const TStep>>;

// Whether a picture of this size can be made: both sides above 0 and a 24-bit
// image of it within pixel memory.
bool PictureSizeCanBeMade(int32_t Width, int32_t Height);
