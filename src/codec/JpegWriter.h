// Writing JPEG files over libjpeg-turbo: baseline JFIF at a chosen quality (or,
// asked for, progressive or with optimized Huffman tables), from a whole 24-bit
// image (EncodeJpeg, SaveJpegFile) or from lines handed over one at a time
// (TJpegLineEncoder), into memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/HugeBlock.h"
#include "codec/JpegError.h"
#include "image/DibImage.h"

constexpr int32_t DefaultJpegQuality = 90;

// Encodes a 24-bit image as baseline JFIF at Quality (1..100). Raises EJPEG, or
// std::invalid_argument for an image of zero width or height or of another depth.
TFileBytes EncodeJpeg(const TDibImage& Image, int32_t Quality);

// How the coded data is laid out. Either way the same coefficients are coded,
// so a decoder gives the same pixels as from the baseline file at that quality;
// both cost a second pass over the picture's coefficients, which libjpeg then
// keeps whole.
struct TJpegWriteCoding {
    bool Progressive = false;     // scans of growing detail (SOF2); tables optimized too
    bool OptimizeTables = false;  // Huffman tables made for the picture: fewer bytes
};

struct TJpegLineEncoderState;

// Encodes a picture handed over line by line, top line first, into memory: the
// stream EncodeJpeg gives for an image of the same lines, without the image.
class TJpegLineEncoder {
public:
    // Raises std::invalid_argument for a side of 0 or less, EJPEG.
    TJpegLineEncoder(int32_t Width, int32_t Height, int32_t Quality,
                     TJpegWriteCoding Coding = TJpegWriteCoding());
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
