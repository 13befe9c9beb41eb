// The steps every picture of a run goes through, in order, and the options of
// the run they are made from.
#pragma once

#include <cstdint>

#include "codec/JpegWriter.h"
#include "image/DibImage.h"
#include "image/LogoStamp.h"
#include "pipeline/Step.h"
#include "steps/LogoStep.h"
#include "steps/ResizeStep.h"

// What the steps are made from, checked once as the run starts.
struct TPictureOptions {
    TTargetRule Target;
    bool FastDecode = false;          // shrink from a reduced-scale decode
    const TDibImage* Logo = nullptr;  // loaded and made ready once (ReadyLogo); null: no logo
    TLogoStyle LogoStyle;
    TLogoLayout LogoLayout;
    int32_t Quality = DefaultJpegQuality;
};

TStepList MakeStepList(const TPictureOptions& Options);
