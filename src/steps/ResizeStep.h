// The resize step: each picture to the target size the run's size rule gives
// it, by a copy, a box-average shrink or a bilinear enlarge, or with the Lanczos
// filter by the Lanczos-3 filter both ways. A shrink is fed straight from the
// decoder, and with --fast from a reduced-scale decode. A picture still to be
// turned upright (TPicturePlan::Turn) gets the target of its upright size and is
// turned here: after a shrink, before an enlarge.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/ResizeFilter.h"
#include "pipeline/Step.h"

// The size rule of a run: the typed width and height (each 0 when its text holds
// no integer) and which of them keeps the aspect ratio.
struct TTargetRule {
    // 0 from the width, 1 from the height, 2 both as given, 3 fit inside both
    // (the aspect ratio kept, neither side above its target)
    int32_t AspectMode = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    // A side the rule would make larger than the picture's keeps the picture's.
    bool NoEnlarge = false;
};

constexpr int32_t AspectFitInside = 3;

// The rule from the texts as typed: each side is IntOrDefault(TrimText(text), 0).
TTargetRule TargetRuleFromTexts(int32_t AspectMode, const std::string& WidthText,
                                const std::string& HeightText);

struct TTargetSize {
    int32_t TW = 0;
    int32_t TH = 0;
};

// Target width and height from the rule and the picture's size. Fit inside
// takes the width's rule when the height it derives is within the target, else
// the height's: the same roundings, and neither side above its target.
TTargetSize ComputeTargetSize(const TTargetRule& Rule, int32_t W, int32_t H);

// The eighths of the reduced decode for --fast: the smallest of 1/8, 1/4 and 1/2
// that still leaves at least twice the target on both sides, or 8 (full size)
// when none does.
int32_t FastDecodeEighths(int32_t W, int32_t H, int32_t TW, int32_t TH);

class TResizeStep : public TStep {
public:
    TResizeStep(const TTargetRule& Rule, bool FastDecode, TResizeFilter Filter = TResizeFilter::Box)
        : rule_(Rule), fast_(FastDecode), filter_(Filter)
    {
    }
    TStage Stage() const override { return TStage::Resize; }
    std::unique_ptr<TStepWork> Plan(TPicturePlan& Plan) const override;

private:
    TTargetRule rule_;
    bool fast_;
    TResizeFilter filter_;
};
