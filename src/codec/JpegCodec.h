// JPEG reading and writing over libjpeg-turbo, from and into memory buffers.
// LoadJpegFile reads a file and its header, DecodeJpeg gives a bottom-up 24-bit
// image, EncodeJpeg/SaveJpegFile write baseline JFIF at a chosen quality.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/DibImage.h"
#include "image/HugeBlock.h"

// A fatal libjpeg error; message "JPEG error #%d" with the library's message code.
class EJPEG : public std::runtime_error {
public:
    explicit EJPEG(int Code);
    int Code;
};

// One JPEG file held in memory, with the size its frame header gives (0 x 0 for
// an empty file).
struct TJpegPicture {
    TFileBytes Data;
    int32_t Width = 0;
    int32_t Height = 0;
};

constexpr int32_t DefaultJpegQuality = 90;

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

// Decompresses the picture at Eighths/8 of its size (1..8; libjpeg-turbo's scaled
// inverse DCT below 8) into Sink, line by line. At 8 the lines are exactly those
// DecodeJpeg gives. Refuses whatever DecodeJpeg refuses, a picture whose
// full-size image would not fit pixel memory included (EDibAllocError), so that
// decoding without the whole image changes nothing. Raises EJPEG or what the
// sink raises.
void DecodeJpegLines(const TJpegPicture& Picture, int32_t Eighths, TJpegLineSink& Sink);

// Encodes a 24-bit image as baseline JFIF at Quality (1..100). Raises EJPEG, or
// std::invalid_argument for an image of zero width or height or of another depth.
TFileBytes EncodeJpeg(const TDibImage& Image, int32_t Quality);

struct TJpegLineEncoderState;

// Encodes a picture handed over line by line, top line first, into memory: the
// stream EncodeJpeg gives for an image of the same lines, without the image.
class TJpegLineEncoder {
public:
    // Raises std::invalid_argument for a side of 0 or less, EJPEG.
    TJpegLineEncoder(int32_t Width, int32_t Height, int32_t Quality);
    ~TJpegLineEncoder();
    TJpegLineEncoder(const TJpegLineEncoder&) = delete;
    TJpegLineEncoder& operator=(const TJpegLineEncoder&) = delete;

    // The next line, Width pixels. Raises EJPEG, or std::logic_error past the last.
    void WriteLine(const TPixel24* Pixels);
    // The stream, once every line is written. Raises EJPEG or std::logic_error.
    TFileBytes Finish();

private:
    std::unique_ptr<TJpegLineEncoderState> state_;
};

// Encodes the image and replaces the file Path with it; nothing partial is ever
// left under that name, and a failure leaves an existing file as it was. An image
// of zero width or height is refused with std::invalid_argument and writes
// nothing. Raises EFileError or EJPEG.
void SaveJpegFile(const TDibImage& Image, int32_t Quality, const std::string& Path);
