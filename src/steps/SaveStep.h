// The save step, the last of every picture: its lines encoded as baseline JFIF at
// the run's quality, into the file bytes the run then writes; or, for a picture
// whose file may not be written, the refusal reported in place of the save.
#pragma once

#include <cstdint>
#include <memory>

#include "pipeline/Step.h"

class TSaveStep : public TStep {
public:
    explicit TSaveStep(int32_t Quality) : quality_(Quality) {}
    TStage Stage() const override { return TStage::Save; }
    std::unique_ptr<TStepWork> Plan(TPicturePlan& Plan) const override;

private:
    int32_t quality_;
};
