// The save step, the last of every picture: its lines encoded as JFIF at the
// run's quality (baseline, unless the run asks for progressive or optimized
// coding), into the file bytes the run then writes; or, for a picture whose file
// may not be written, the refusal reported in place of the save.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/JpegWriter.h"
#include "pipeline/Step.h"

class TSaveStep : public TStep {
public:
    TSaveStep(int32_t Quality, TJpegWriteCoding Coding) : quality_(Quality), coding_(Coding) {}
    TStage Stage() const override { return TStage::Save; }
    std::unique_ptr<TStepWork> Plan(TPicturePlan& Plan) const override;

private:
    int32_t quality_;
    TJpegWriteCoding coding_;
};
