// Reading JPEG files over libjpeg-turbo: LoadJpegFile reads a file and its
// header into memory, DecodeJpeg gives the whole bottom-up 24-bit image, and
// DecodeJpegLines hands the picture over line by line, at full size or reduced.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/HugeBlock.h"
#include "codec/JpegError.h"
#include "image/DibImage.h"

// One JPEG file held in memory, with the size and the number of colour
// components its frame header gives (0 x 0 and none for an empty file).
struct TJpegPicture {
    TFileBytes Data;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Components = 0;  // 1 grey, 3 colour, 4 CMYK (or YCCK)
};

// Reads the whole file and its header. Raises EFileError or EJPEG.
TJpegPicture LoadJpegFile(const std::string& Path);
// Reads the header of bytes already in memory. Raises EJPEG.
TJpegPicture JpegFromMemory(TFileBytes Data);
TJpegPicture JpegFromMemory(const std::vector<uint8_t>& Data);

// Decompresses the picture into a new bottom-up 24-bit image of its own size,
// the picture's top line in the image's top row. Raises EJPEG or EDibAllocError.
std::unique_ptr<TDibImage> DecodeJpeg(const TJpegPicture& Picture);

// Where a line-by-line decode puts the picture. Begin is called once, before the
// library takes its big buffers, with the size the lines come at; then, for each
// line y from the top down, LineBuffer(y) gives room for Width pixels and
// LineDone(y) says they are there. Any of them may raise, which ends the decode.
class TJpegLineSink {
public:
    virtual ~TJpegLineSink() = default;
    virtual void Begin(int32_t Width, int32_t Height) = 0;
    virtual TPixel24* LineBuffer(int32_t y) = 0;
    virtual void LineDone(int32_t y) = 0;
};

// The size a decode at Eighths/8 (1..8) of the picture gives: each side times
// Eighths/8, rounded up.
int32_t JpegScaledSide(int32_t Side, int32_t Eighths);

// Turns one line of a four-component picture, Width pixels of the decoder's CMYK
// samples as the file holds them (inverted in Adobe files), into 24-bit pixels.
using TCmykLineConverter =
    std::function<void(const uint8_t* Cmyk, TPixel24* Pixels, int32_t Width)>;

// Decompresses the picture at Eighths/8 of its size (1..8; libjpeg-turbo's scaled
// inverse DCT below 8) into Sink, line by line. At 8 the lines are exactly those
// DecodeJpeg gives. A CMYK picture's lines are made by CmykLines when it is given
// (a colour profile's own conversion), else by the reader's approximation of
// inverted CMYK. Refuses whatever DecodeJpeg refuses, a picture whose full-size
// image would not fit pixel memory included (EDibAllocError), so that decoding
// without the whole image changes nothing. Raises EJPEG or what the sink or CmykLines
// raise.
void DecodeJpegLines(const TJpegPicture& Picture, int32_t Eighths, TJpegLineSink& Sink,
                     const TCmykLineConverter& CmykLines = nullptr);
