// The steps every picture of a run goes through, in order, and the options of
// the run they are made from.
#pragma once

#include <cstdint>

#include "codec/JpegWriter.h"
#include "codec/PhotoMetadata.h"
#include "image/DibImage.h"
#include "image/LogoStamp.h"
#include "pipeline/Step.h"
#include "steps/LogoStep.h"
#include "steps/ResizeStep.h"

// What the steps are made from, checked once as the run starts.
struct TPictureOptions {
    TTargetRule Target;
    bool FastDecode = false;  // shrink from a reduced-scale decode
    TResizeFilter Filter = TResizeFilter::Box;
    bool Sharpen = false;             // an unsharp mask after a shrink
    const TDibImage* Logo = nullptr;  // loaded and made ready once (ReadyLogo); null: no logo
    TLogoStyle LogoStyle;
    TLogoLayout LogoLayout;
    int32_t Quality = DefaultJpegQuality;
    bool AutoOrient = false;  // turn each picture upright by its EXIF orientation
    bool ToSrgb = false;      // convert colours from the picture's profile to sRGB
    TMetadataKeep Metadata = TMetadataKeep::None;  // what of the source's metadata is kept
    bool StripGps = false;                         // and without GPS
    TJpegWriteCoding Coding;                       // baseline unless asked otherwise
};

TStepList MakeStepList(const TPictureOptions& Options);
