// Resampling by a separable Lanczos-3 filter, fed one source line at a time:
// shrinks with true antialiasing (the filter widens with the factor) and enlarges
// smoothly, holding only the rows the filter spans, never the whole picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "image/DibImage.h"
#include "image/LineOut.h"
#include "image/VectorCode.h"

struct TLineLanczosState;

// The filter from sw x sh to dw x dh, each side 1 to MaxSide. Result line i is
// handed to out as soon as the last source line it needs is in; the last source
// line hands on every line left.
//
// The filter, per axis, for a source side s and a result side d: the factor
// f = s / d; the kernel L(u) = sinc(u) sinc(u / 3) for |u| < 3, else 0, is
// stretched by g = 1.02 f when shrinking (f > 1), else 1, so that a shrink takes
// about 6f source pixels (a kernel 2 % wider than the factor alone, for less
// aliasing; see Lanczos.cpp) and an enlarge 6, while a side kept at its size is
// passed through unchanged. Result pixel j is centred on source position c = (j + 1/2) f
// - 1/2; its taps are the source pixels i = first .. first + ceil(6g) - 1, first
// = floor(c - 3g) + 1, weighted L((i - c) / g); a tap outside the picture reads
// the nearest edge pixel. How the weights become integers and how the two
// passes round is stated in Lanczos.cpp.
// Which pass goes first (see Lanczos.cpp). The two orders round between the
// passes at different places, so their results may differ by a level here and
// there; a caller that resizes a picture stored on its side and turns the result
// takes the order the upright picture would have had, for the same bytes.
enum class TLanczosPasses { ByHeight, DownFirst, AlongFirst };

class TLineLanczos {
public:
    static constexpr int32_t MaxSide = 1 << 24;

    // Raises std::invalid_argument for a side outside 1..MaxSide.
    TLineLanczos(int32_t sw, int32_t sh, int32_t dw, int32_t dh,
                 TVectorCode code = TVectorCode::Best,
                 TLanczosPasses passes = TLanczosPasses::ByHeight);
    ~TLineLanczos();
    TLineLanczos(const TLineLanczos&) = delete;
    TLineLanczos& operator=(const TLineLanczos&) = delete;

    // Room for the next source line (sw pixels): a caller that writes the line
    // there (a decoder) and passes this pointer to AddLine spares a copy.
    TPixel24* NextLine();

    // The next source line of sw pixels, top line first. Raises std::logic_error
    // past the last line.
    void AddLine(const TPixel24* pixels, TLineOut& out);

    // The memory the filter holds, for the figures.
    size_t HeldBytes() const;

private:
    std::unique_ptr<TLineLanczosState> state_;
};

// The whole-picture form: fills an allocated 24-bit result (its size is the
// target) from a 24-bit source through TLineLanczos.
void ResizeLanczos(const TDibImage& source, TDibImage& result,
                   TVectorCode code = TVectorCode::Best);
