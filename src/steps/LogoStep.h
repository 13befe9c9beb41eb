// The logo step: the run's logo, loaded once from its file (a Windows bitmap or a
// PNG, told apart by the file's first bytes), stamped into every picture line by
// line as the picture passes: into one corner, a margin in from its edges, or the
// centre, at its own size or at a share of the picture's width. A logo larger
// than the picture is left out, with a note.
//
// Two mixes, and which one a logo gets does not depend on where it goes. A bitmap
// logo at its own size is stamped as it always was (TLineStamp: the colour key,
// then the translucency, rounding down), so its pictures keep every byte. A PNG
// logo, and any logo scaled to the picture, carries alpha and goes through the
// alpha stamp (each pixel by its own alpha times the translucency, rounding to
// the nearest level). Margin and centre only move the logo.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/DibImage.h"
#include "image/LogoStamp.h"
#include "pipeline/Step.h"
#include "steps/ScaledLogos.h"

// Where the logo goes and how large it is, beyond the style's corner.
struct TLogoLayout {
    int32_t SizePercent = 0;  // its width as a share of the picture's, 1..100; 0: its own size
    int32_t Margin = 0;       // pixels between the logo and the two edges of its corner
    bool Center = false;      // centred in the picture; Margin is then not used
};

// A PNG file (by its signature) read with LoadPngFile: 32 bits, straight alpha.
// Anything else as it always was: LoadBmpFile then ConvertToDepth(24). Any failure
// escapes as an error; EPngError tells why a PNG file was refused.
void LoadLogo(const std::string& path, TDibImage& logo);

// Whether a loaded logo is stamped with its alpha: a PNG logo (32 bits), or any
// logo scaled to the picture.
bool LogoTakesAlpha(const TDibImage& logo, const TLogoLayout& layout);

// Makes a loaded logo ready for the step, once per run: one that takes the alpha
// stamp becomes 32 bits of straight alpha with the colour key applied (pixels of
// the key's colour clear, before any scaling, so the key never reaches an edge);
// a bitmap logo at its own size stays as it is. Raises on a failed allocation,
// with logo left as it was.
void ReadyLogo(TDibImage& logo, const TLogoStyle& style, const TLogoLayout& layout);

class TLogoStep : public TStep {
public:
    // Logo: made ready by ReadyLogo, kept alive by the run while its pictures are
    // worked on. Raises std::invalid_argument for a logo ReadyLogo did not make.
    TLogoStep(const TDibImage& Logo, const TLogoStyle& Style, const TLogoLayout& Layout = {});
    TStage Stage() const override { return TStage::Logo; }
    std::unique_ptr<TStepWork> Plan(TPicturePlan& Plan) const override;

private:
    const TDibImage& logo_;
    TLogoStyle style_;
    TLogoLayout layout_;
    // The logo as stamped with its alpha, per picture width, shared by the pictures
    // worked on at once; null when the bitmap stamp takes the logo.
    std::unique_ptr<TScaledLogos> scaled_;
};
