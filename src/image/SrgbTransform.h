// Converting a picture's colours from its embedded ICC profile (RGB, grey or
// CMYK) to sRGB with LittleCMS, line by line on 24-bit pixels. A transform is
// made once per profile and shared: a folder of one camera's photos shares one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/DibImage.h"

// What the picture's pixels are, which the profile must describe.
enum class TProfilePixels {
    Rgb,   // three components, decoded to 24-bit pixels
    Grey,  // one component, decoded to 24-bit pixels of three equal channels
    Cmyk,  // four components, as the decoder's CMYK samples
};

// Perceptual intent: the ICC default. For the matrix-and-curve profiles of
// cameras and editors (Adobe RGB, ProPhoto RGB) LittleCMS gives the colorimetric
// result with it; for the table profiles of print (CMYK) it takes the profile's
// own perceptual mapping, which fits the print's gamut into the screen's instead
// of clipping it.
class TSrgbTransform {
public:
    ~TSrgbTransform();
    TSrgbTransform(const TSrgbTransform&) = delete;
    TSrgbTransform& operator=(const TSrgbTransform&) = delete;

    TProfilePixels Pixels() const { return pixels_; }

    // Rgb and Grey: Width pixels converted in place. Safe from several threads
    // at once.
    void ConvertLine(TPixel24* Pixels, int32_t Width) const;
    // Every line of a 24-bit image (Rgb and Grey).
    void ConvertImage(TDibImage& Image) const;
    // Cmyk: Width pixels of four samples each, as the decoder gives them, to
    // 24-bit sRGB pixels. Safe from several threads at once.
    void ConvertCmykLine(const uint8_t* Cmyk, TPixel24* Out, int32_t Width) const;

    struct TState;

private:
    friend std::shared_ptr<const TSrgbTransform> MakeSrgbTransform(const std::vector<uint8_t>&,
                                                                   TProfilePixels, bool,
                                                                   std::string&);
    TSrgbTransform(TProfilePixels Pixels, std::unique_ptr<TState> State);

    TProfilePixels pixels_;
    std::unique_ptr<TState> state_;
};

// The transform from Profile to sRGB for pixels of this kind; AdobeCmyk says the
// CMYK samples are inverted (255 = no ink), as in files with an Adobe segment.
// Null, with a one-line reason in Problem, for a profile LittleCMS cannot read,
// one of another colour space than the pixels, or one with no way to sRGB.
// Transforms are kept for the last few profiles asked for; thread-safe.
std::shared_ptr<const TSrgbTransform> SrgbTransformFor(const std::vector<uint8_t>& Profile,
                                                       TProfilePixels Pixels, bool AdobeCmyk,
                                                       std::string& Problem);
