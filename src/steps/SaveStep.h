// The save step, the last of every picture: its lines encoded as JFIF at the
// run's quality (baseline, unless the run asks for progressive or optimized
// coding), into the file bytes the run then writes; or, for a picture whose file
// may not be written, the refusal reported in place of the save. With
// --metadata, the source's colour profile (icc), or its EXIF, XMP, IPTC and
// comments as well (all), brought up to date for the output, go into the file
// after its JFIF segment; metadata that cannot be read is left out with a note,
// and the picture is saved all the same.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/JpegWriter.h"
#include "codec/PhotoMetadata.h"
#include "pipeline/Step.h"

class TSaveStep : public TStep {
public:
    TSaveStep(int32_t Quality, TJpegWriteCoding Coding, TMetadataKeep Keep, bool StripGps)
        : quality_(Quality), coding_(Coding), keep_(Keep), stripGps_(StripGps)
    {
    }
    TStage Stage() const override { return TStage::Save; }
    std::unique_ptr<TStepWork> Plan(TPicturePlan& Plan) const override;
    bool ReadsMarkers() const override { return keep_ != TMetadataKeep::None; }

private:
    int32_t quality_;
    TJpegWriteCoding coding_;
    TMetadataKeep keep_;
    bool stripGps_;
};
