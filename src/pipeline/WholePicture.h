// The stage for work that needs the whole picture (a shrink whose boxes cannot
// be fed line by line; later a turn by 90 degrees): it collects the lines into
// an image, does the work at the end, and hands the result on line by line.
// A step uses it only for the pictures that need it, as a loader that must turn
// a picture copies it to memory for that picture alone.
#pragma once

#include <functional>

#include "image/DibImage.h"
#include "pipeline/LineStage.h"

class TWholePictureStage : public TLineStage {
public:
    // Gets the collected picture, a bottom-up 24-bit image, and gives the image
    // to hand on: the picture itself, changed or not, or one the work keeps alive
    // until the stage has handed it on.
    using TWork = std::function<const TDibImage&(TDibImage& Picture)>;

    explicit TWholePictureStage(TWork Work) : work_(std::move(Work)) {}

    void Begin(int32_t Width, int32_t Height) override;
    void Line(int32_t y, TPixel24* Pixels) override;
    void End() override;

private:
    TWork work_;
    TDibImage picture_;
};
