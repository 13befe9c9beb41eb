// The orientation step; see OrientStep.h.
//
// The turn is exact wherever it is done: a turn is a permutation of pixels, the
// box shrink of the stored picture counts its boxes from the ends that become the
// upright picture's left and bottom (image/DibOrient.h, StoredMirrorsFor), and
// the bilinear enlarge runs on the turned picture. So a picture comes out with
// exactly the bytes the plain run gives the picture turned before anything else.
#include "steps/OrientStep.h"

#include "image/DibOrient.h"
#include "pipeline/WholePicture.h"

namespace {

class TTurnStage : public TWholePictureStage {
public:
    explicit TTurnStage(int32_t orientation)
        : TWholePictureStage([this, orientation](TDibImage& stored) -> const TDibImage& {
              OrientDib(stored, upright_, orientation);
              return upright_;
          })
    {
    }

private:
    TDibImage upright_;
};

class TOrientWork : public TStepWork {
public:
    explicit TOrientWork(bool turned) : turned_(turned) {}
    void Report(TStepTurn& Turn) override
    {
        if (turned_) Turn.Lines.print1("...turned upright.");
    }

private:
    bool turned_;
};

}  // namespace

std::unique_ptr<TLineStage> MakeTurnStage(int32_t Orientation)
{
    if (Orientation < 2 || Orientation > 8) return nullptr;
    return std::make_unique<TTurnStage>(Orientation);
}

std::unique_ptr<TStepWork> TOrientStep::Plan(TPicturePlan& Plan) const
{
    const int32_t o = Plan.Info.Orientation;
    const bool turns = o >= 2 && o <= 8;
    if (turns) {
        Plan.Turn = o;
        Plan.Turned = true;
    }
    return std::make_unique<TOrientWork>(turns);
}
