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

// The logo at 24 bits: the pixels of LoadBmpFile then ConvertToDepth(24), read a
// band at a time so that only the 24-bit image is ever whole. A logo whose image
// would take more than MemoryLimit bytes (0: no limit) is refused before it is
// made. Any failure escapes as an error.
void LoadLogo(const std::string& path, TDibImage& logo, uint64_t MemoryLimit = 0);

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
