// The colour step (--to-srgb): each picture's colours converted from its own ICC
// profile (RGB, grey or CMYK) to sRGB with LittleCMS, so that a wide-gamut or
// print photo shows its true colours on the web. It comes after the resize, so an
// RGB or grey picture is converted small; a CMYK picture is converted from the
// decoder's CMYK samples, at full size, since the pixels it gets would already be
// an approximation. A picture without a profile is taken as sRGB and left alone;
// one whose profile cannot be used keeps its colours, with a note.
#pragma once

#include <memory>

#include "pipeline/Step.h"

class TColourStep : public TStep {
public:
    // A conversion cannot fail once its transform is made; it costs no memory.
    TStage Stage() const override { return TStage::Memory; }
    std::unique_ptr<TStepWork> Plan(TPicturePlan& Plan) const override;
    bool ReadsMarkers() const override { return true; }
};
