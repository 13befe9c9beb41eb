// One picture of the source folder as a run with given settings would save it,
// kept in memory: nothing is written and no folder is made. The picture goes
// through the run's own checks of the values, its logo and its picture pipeline
// with the run's step list, so the file is the run's byte for byte. The window's
// preview shows it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/HugeBlock.h"
#include "image/DibImage.h"
#include "image/Resample.h"
#include "job/JobSettings.h"

struct TPicturePreview {
    std::vector<std::string> Lines;   // its progress lines, as a run reports them
    std::vector<std::string> Errors;  // its error lines, or the check that failed
    bool Encoded = false;             // Output holds the file the run would save
    TFileBytes Output;
    int32_t SourceWidth = 0, SourceHeight = 0;  // 0: the header could not be read
    int32_t Width = 0, Height = 0;              // the target size; the file's once encoded
    ResizeKind Kind = ResizeKind::Copy;
    // The logo as the steps took it (24 bits, or 32 with its alpha; the colours
    // its file has), and where it lies in the output: its top-left pixel and its
    // size there. Null when it was not stamped.
    std::shared_ptr<const TDibImage> Logo;
    bool LogoAdded = false;
    int32_t LogoLeft = 0, LogoTop = 0, LogoWidth = 0, LogoHeight = 0;
};

// Name: a file name of the source folder. The value checks come first (width,
// height, colour key, the logo), as the run makes them; a failed one leaves its
// lines in Errors and nothing else.
TPicturePreview PreviewPicture(const TJobSettings& Settings, const std::string& Name);

// The colour, as the logo's file has it, of the logo pixel that lies under pixel
// (X, Y) of the output (x from the left, y from the top), a scaled logo's
// nearest; false where the logo is not.
bool LogoColourAt(const TPicturePreview& Preview, int32_t X, int32_t Y, TPixel24& Colour);
