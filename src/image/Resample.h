// Bringing a picture to another size: the copy, the box-average shrink and the
// bilinear enlarge, each for a whole image and fed line by line.
#pragma once

#include <cstdint>
#include <memory>

#include "image/DibImage.h"
#include "image/LineOut.h"

enum class ResizeKind { Copy, Shrink, Enlarge };

// What ResizeToTarget does for a sw x sh source and a TW x TH target: a copy at
// the same size; else the width decides, and with the width unchanged the height.
ResizeKind ResizeKindFor(int32_t sw, int32_t sh, int32_t TW, int32_t TH);

// (Re)allocates result and fills it from source at TW x TH.
ResizeKind ResizeToTarget(const TDibImage& source, TDibImage& result, int32_t TW, int32_t TH);

// Where a shrink counts its boxes from on each side: from the left column and
// the bottom line (storage row 0), or from the far end. Counted from the far end,
// the boxes are those of the picture mirrored on that side, mirrored back, so a
// picture stored turned can be shrunk before it is turned and give exactly the
// boxes of the upright picture (image/DibOrient.h, StoredMirrorsFor).
struct TBoxesFrom {
    bool Right = false;  // the columns' boxes counted from the right column
    bool Top = false;    // the lines' boxes counted from the top line
};

// Both fill an already allocated 24-bit result from a 24-bit source.
void ShrinkAverage(const TDibImage& source, TDibImage& result, TBoxesFrom From = {});
void EnlargeBilinear(const TDibImage& source, TDibImage& result);

struct TLineShrinkState;

// The box-average shrink fed one source line at a time, top line first, as a
// decoder gives them: each result line goes to out as soon as its last source
// line is in, with the bytes ShrinkAverage gives from the whole bottom-up
// source, without the source ever being held. Takes only sizes for which
// Streamable is true: every source line belongs to at most one result line
// (false only where a side grows or a box is cut at the end), wherever the boxes
// are counted from.
class TLineShrink {
public:
    static bool Streamable(int32_t sw, int32_t sh, int32_t dw, int32_t dh);

    TLineShrink(int32_t sw, int32_t sh, int32_t dw, int32_t dh, TBoxesFrom From = {});
    ~TLineShrink();
    TLineShrink(const TLineShrink&) = delete;
    TLineShrink& operator=(const TLineShrink&) = delete;

    // Picture line y (0 = top) of sw pixels; lines come in order, each once.
    void AddLine(int32_t y, const TPixel24* pixels, TLineOut& out);

private:
    int32_t sourceHeight_;
    std::unique_ptr<TLineShrinkState> state_;
};

struct TLineEnlargeState;

// The bilinear enlarge fed one source line at a time, top line first: each
// result line goes to out as soon as the two source lines it mixes are in, with
// the bytes EnlargeBilinear gives from the whole bottom-up source. Holds two
// source lines and one result line.
class TLineEnlarge {
public:
    // All sides above 0.
    TLineEnlarge(int32_t sw, int32_t sh, int32_t dw, int32_t dh);
    ~TLineEnlarge();
    TLineEnlarge(const TLineEnlarge&) = delete;
    TLineEnlarge& operator=(const TLineEnlarge&) = delete;

    // The next source line of sw pixels.
    void AddLine(const TPixel24* pixels, TLineOut& out);

private:
    std::unique_ptr<TLineEnlargeState> state_;
};
