// The whole-picture stage; see WholePicture.h.
#include "pipeline/WholePicture.h"

#include <cstring>

void TWholePictureStage::Begin(int32_t Width, int32_t Height)
{
    picture_.Allocate(Width, Height, 24);
}

void TWholePictureStage::Line(int32_t y, TPixel24* Pixels)
{
    // Line y, counted from the top, goes to row AbsHeight - 1 - y, so the collected image is laid
    // out bottom-up.
    std::memcpy(picture_.Rows24(picture_.AbsHeight - 1 - y), Pixels,
                size_t(picture_.Width()) * sizeof(TPixel24));
}

void TWholePictureStage::End()
{
    const TDibImage& result = work_(picture_);
    const int32_t height = result.AbsHeight;
    // The work may hand back a top-down image (Height not above 0); rows are then read in order,
    // not reversed.
    const bool bottomUp = result.Height() > 0;
    Next().Begin(result.Width(), height);
    for (int32_t y = 0; y < height; ++y)
        Next().Line(y, result.Rows24(bottomUp ? height - 1 - y : y));
    Next().End();
}
