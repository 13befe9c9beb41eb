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

// A fatal libjpeg error; message "JPEG error #%d" with the library's message code.
class EJPEG : public std::runtime_error {
public:
    explicit EJPEG(int Code);
    int Code;
};

// One JPEG file held in memory, with the size its frame header gives (0 x 0 for
// an empty file).
struct TJpegPicture {
    std::vector<uint8_t> Data;
    int32_t Width = 0;
    int32_t Height = 0;
};

constexpr int32_t DefaultJpegQuality = 90;

// Reads the whole file and its header. Raises EFileError or EJPEG.
TJpegPicture LoadJpegFile(const std::string& Path);
// Reads the header of bytes already in memory. Raises EJPEG.
TJpegPicture JpegFromMemory(std::vector<uint8_t> Data);

// Decompresses the picture into a new bottom-up 24-bit image of its own size,
// the picture's top line in the image's top row. Raises EJPEG or EDibAllocError.
std::unique_ptr<TDibImage> DecodeJpeg(const TJpegPicture& Picture);

// Encodes a 24-bit image as baseline JFIF at Quality (1..100). Raises EJPEG, or
// std::invalid_argument for an image of zero width or height or of another depth.
std::vector<uint8_t> EncodeJpeg(const TDibImage& Image, int32_t Quality);

// Encodes the image and replaces the file Path with it; nothing partial is ever
// left under that name, and a failure leaves an existing file as it was. An image
// of zero width or height is refused with std::invalid_argument and writes
// nothing. Raises EFileError or EJPEG.
void SaveJpegFile(const TDibImage& Image, int32_t Quality, const std::string& Path);
