// The orientation step; see OrientStep.h.
//
// The turn is exact wherever it is done: a turn is a permutation of pixels, the
// box shrink of the stored picture counts its boxes from the ends that become the
// upright picture's left and bottom (image/DibOrient.h, StoredMirrorsFor), and
// the bilinear enlarge runs on the turned picture. So a picture comes out with
// exactly the bytes the plain run gives the picture turned before anything else.
#include "steps/OrientStep.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "base/HugeBlock.h"
#include "image/DibOrient.h"

namespace {

struct TUnmap {
    size_t Bytes = 0;
    void operator()(uint8_t* Block) const { UnmapHugeBlock(Block, Bytes); }
};

// The stored lines are kept in one block of fresh memory mapped for huge pages,
// even when it is smaller than the pixel memory that gets them: a turn runs
// once per picture on fresh memory, and at 4 KiB a page faulting in the 1.6 MB
// of a 640 x 853 result costs more than the turn itself.
class TTurnStage : public TLineStage {
public:
    explicit TTurnStage(int32_t orientation) : orientation_(orientation) {}

    void Begin(int32_t Width, int32_t Height) override
    {
        if (!PictureSizeCanBeMade(Width, Height)) throw std::length_error("no such picture");
        width_ = Width;
        height_ = Height;
        const size_t bytes = size_t(Width) * size_t(Height) * sizeof(TPixel24);
        stored_.reset();
        stored_.get_deleter().Bytes = bytes;
        stored_.reset(MapHugeBlock(bytes));
        if (!stored_) throw std::bad_alloc();
    }
    void Line(int32_t y, TPixel24* Pixels) override
    {
        std::memcpy(Lines() + size_t(y) * size_t(width_), Pixels,
                    size_t(width_) * sizeof(TPixel24));
    }
    void End() override
    {
        const bool swap = OrientationSwapsSides(orientation_);
        const int32_t uw = swap ? height_ : width_, uh = swap ? width_ : height_;
        std::vector<TPixel24> line(static_cast<size_t>(uw));
        Next().Begin(uw, uh);
        for (int32_t y = 0; y < uh; ++y) {
            UprightLine(Lines(), width_, height_, orientation_, y, line.data());
            Next().Line(y, line.data());
        }
        Next().End();
        stored_.reset();
    }

private:
    TPixel24* Lines() { return reinterpret_cast<TPixel24*>(stored_.get()); }

    int32_t orientation_;
    int32_t width_ = 0, height_ = 0;
    std::unique_ptr<uint8_t, TUnmap> stored_;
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
