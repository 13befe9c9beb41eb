// The orientation step (--auto-orient): each picture turned upright by its EXIF
// Orientation, so that the target size, the aspect rule and the logo's corner all
// apply to the upright picture. The step itself only marks the turn as pending;
// the resize step, which knows the size the picture shrinks or grows to, turns it
// where the turn costs least: after a shrink (on the small result, the stored
// picture shrunk to the target with its sides swapped), before an enlarge.
#pragma once

#include <cstdint>
#include <memory>

#include "pipeline/LineStage.h"
#include "pipeline/Step.h"

// The stage that turns a picture stored with this orientation upright. It needs
// the whole picture (an upright line of a picture on its side takes a pixel from
// every stored line), so it is put where the picture is small. Null for 1.
std::unique_ptr<TLineStage> MakeTurnStage(int32_t Orientation);

class TOrientStep : public TStep {
public:
    // A turn costs memory, nothing else can fail in it.
    TStage Stage() const override { return TStage::Memory; }
    std::unique_ptr<TStepWork> Plan(TPicturePlan& Plan) const override;
    bool ReadsMarkers() const override { return true; }
};
