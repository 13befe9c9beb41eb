// The stages' texts and the size rule of a plan; see Step.h.
#include "pipeline/Step.h"

#include "image/DibImage.h"

const char* StageFailureText(TStage Stage)
{
    switch (Stage) {
        case TStage::Load:
            return "Problem loading image (";
        case TStage::Memory:
            return "Problem working with memory for (";
        case TStage::Resize:
            return "Problem resizing (";
        case TStage::Logo:
            return "Problem applying logo (";
        case TStage::Save:
            return "Problem Saving (";
    }
    // Reached only for a value outside the five enumerators, which gets the memory stage's text.
    return "Problem working with memory for (";
}

bool PictureSizeCanBeMade(int32_t Width, int32_t Height)
{
    // Sides of 0 or less are refused before the pixel-memory test runs.
    return Width > 0 && Height > 0 && TDibImage::FitsPixelMemory(Width, Height, 24);
}

uint64_t PictureImageBytes(int32_t Width, int32_t Height)
{
    const uint64_t w = Width > 0 ? uint64_t(Width) : 0, h = Height > 0 ? uint64_t(Height) : 0;
    // Each row of 3-byte pixels is padded up to a multiple of 4 bytes, and one pointer is added
    // per row; a side of 0 or less counts as 0. For 5 x 2: (15 + 3) / 4 * 4 = 16 a row, 32 in all,
    // plus 2 pointers.
    return (w * 3 + 3) / 4 * 4 * h + h * sizeof(uint8_t*);
}
