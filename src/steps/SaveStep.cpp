// The save step; see SaveStep.h.
#include "steps/SaveStep.h"

#include <stdexcept>

#include "codec/JpegWriter.h"

namespace {

// The encoder is made only in its stage's Begin, once the incoming size is known, and is kept here
// so that Report can finish it after the last line has gone through.
class TSaveWork : public TStepWork {
public:
    // markers: the source's segments, null when none are kept.
    TSaveWork(int32_t quality, TJpegWriteCoding coding,
              std::shared_ptr<const TJpegMetadata> markers, const TMetadataEdit& edit)
        : quality_(quality), coding_(coding), markers_(std::move(markers)), edit_(edit)
    {
    }

    std::unique_ptr<TLineStage> MakeStage() override
    {
        // The stage keeps a reference to this work and fills encoder_, so the work must outlive
        // every stage it makes.
        return std::make_unique<TEncodeStage>(*this);
    }

    // A save that would replace a picture of the run is refused, not tried.
    void Announce(TStepTurn& Turn) override
    {
        Turn.Lines.print1("...Saving JPEG.");
        // An empty refusal means the save goes ahead. Otherwise the refusal is printed and
        // EStepReported is thrown instead of encoding.
        if (Turn.SaveRefusal.empty()) return;
        Turn.Lines.print2(Turn.SaveRefusal);
        throw EStepReported();
    }

    void Report(TStepTurn& Turn) override
    {
        // Report before any Begin has no encoder to finish.
        if (!encoder_) throw std::logic_error("No lines were encoded");
        Turn.Output = encoder_->Finish();
        // markers_ is null when no metadata is kept, so the output is the encoder's bytes alone.
        if (!markers_) return;
        const TMetadataResult kept = EditPhotoMetadata(*markers_, edit_);
        // The edited segments are spliced in even when Problem is set; the note is printed and the
        // picture is still saved.
        Turn.Output = SpliceJpegMetadata(Turn.Output, kept.Output);
        if (!kept.Problem.empty())
            Turn.Lines.print2("Note: metadata of image (" + Turn.Name + "): " + kept.Problem + ".");
    }

    void Outline(TStepTurn& Turn) override
    {
        // A dry run prints nothing for a save that would go ahead, only the refusal.
        if (Turn.SaveRefusal.empty()) return;
        Turn.Lines.print2(Turn.SaveRefusal);
        throw EStepReported();
    }

private:
    class TEncodeStage : public TLineStage {
    public:
        explicit TEncodeStage(TSaveWork& work) : work_(work) {}
        void Begin(int32_t Width, int32_t Height) override
        {
            work_.encoder_ =
                std::make_unique<TJpegLineEncoder>(Width, Height, work_.quality_, work_.coding_);
            Next().Begin(Width, Height);
        }
        void Line(int32_t y, TPixel24* Pixels) override
        {
            work_.encoder_->WriteLine(Pixels);
            // Each line is handed on unchanged after encoding, so a stage after this one sees the
            // same pixels.
            Next().Line(y, Pixels);
        }
        void End() override { Next().End(); }

    private:
        TSaveWork& work_;
    };

    int32_t quality_;
    TJpegWriteCoding coding_;
    std::shared_ptr<const TJpegMetadata> markers_;
    TMetadataEdit edit_;
    std::unique_ptr<TJpegLineEncoder> encoder_;
};

}  // namespace

std::unique_ptr<TStepWork> TSaveStep::Plan(TPicturePlan& Plan) const
{
    if (keep_ == TMetadataKeep::None)
        return std::make_unique<TSaveWork>(quality_, coding_, nullptr, TMetadataEdit());
    TMetadataEdit edit;
    edit.Keep = keep_;
    // The edit takes the plan as it stands at the save: size after the resize, and whether the
    // picture was turned or its colours converted, so the metadata describes the output.
    edit.Turned = Plan.Turned;
    edit.Width = Plan.Width;
    edit.Height = Plan.Height;
    edit.StripGps = stripGps_;
    edit.ColoursConverted = Plan.ColoursConverted;
    return std::make_unique<TSaveWork>(quality_, coding_, Plan.Info.Markers, edit);
}
