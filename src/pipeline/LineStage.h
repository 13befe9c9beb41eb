// A picture passing line by line, top line first: where its lines go
// (TLineSink), and a stage of the pipeline that works on them and hands its own
// lines on to the next (TLineStage).
#pragma once

#include <cstdint>

#include "image/LineOut.h"

// Begin once with the size the lines come at, then Line (from TLineOut) for
// every line in order, then End once.
class TLineSink : public TLineOut {
public:
    virtual void Begin(int32_t Width, int32_t Height) = 0;
    virtual void End() = 0;
    // Room for line y, for a sink that keeps lines anyway (a filter's ring of
    // source lines): whoever hands it line y may write the line there first and
    // pass that pointer to Line, which then copies nothing. Null: no room.
    virtual TPixel24* LineRoom(int32_t) { return nullptr; }
};

// A stage hands its result on through Next: Begin with the size it gives, its
// lines in order, then End. A stage that needs the whole picture waits until its
// own End before it hands anything on (see WholePicture.h).
class TLineStage : public TLineSink {
public:
    // Set by the pipeline before Begin.
    void Connect(TLineSink& Sink) { next_ = &Sink; }

protected:
    TLineSink& Next() { return *next_; }

private:
    TLineSink* next_ = nullptr;
};
