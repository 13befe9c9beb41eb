// The logo step: the run's logo, loaded once from its bitmap file, stamped into
// one corner of every picture with the colour key and the translucency level,
// line by line as the picture passes. A logo larger than the picture is left
// out, with a note.
#pragma once

#include <memory>
#include <string>

#include "image/DibImage.h"
#include "image/LogoStamp.h"
#include "pipeline/Step.h"

// LoadBmpFile then ConvertToDepth(24). Any failure escapes as an error.
void LoadLogo(const std::string& path, TDibImage& logo);

class TLogoStep : public TStep {
public:
    // Logo: 24 bits, kept alive by the run while its pictures are worked on.
    TLogoStep(const TDibImage& Logo, const TLogoStyle& Style) : logo_(Logo), style_(Style) {}
    TStage Stage() const override { return TStage::Logo; }
    std::unique_ptr<TStepWork> Plan(TPicturePlan& Plan) const override;

private:
    const TDibImage& logo_;
    TLogoStyle style_;
};
