// Reading Windows bitmap files into a TDibImage at the file's own depth:
// LoadBmpFile, with the header parser and the two run-length decoders behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "image/DibImage.h"

// A bitmap file this reader refuses: too short, an unknown header size, or a bit
// count, compression or row order that the file format does not allow together.
class EBmpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bytes of the file's start that hold every header and colour table the reader
// takes: file header, the largest info header (124 bytes) and 256 colour entries.
constexpr size_t BmpHeadBytes = 14 + 124 + 1024;

// Builds Info from the first HeadSize bytes of a file (up to BmpHeadBytes) and
// gives the pixel offset. Accepts info headers of 40 bytes (and their 108- and
// 124-byte successors, read as their first 40 bytes) and of 12 bytes. Refuses,
// with EBmpError, a head too short for its headers, other header sizes, bit counts
// other than 1, 4, 8, 16, 24 and 32, compressions above 3, and run-length data on
// a top-down file or on a depth that is not the coding's own.
uint32_t ReadBmpHeader(const uint8_t* Head, size_t HeadSize, TBitmapInfo& Info);

// Decode 8-bit and 4-bit run-length data into the rows of Image (which must have
// that depth), bottom row first. They stop at the end of the data, at an
// end-of-bitmap code, past the last row, or at a code whose bytes are not all
// there; pixels beyond Width are dropped.
void DecodeRle8(TDibImage& Image, const uint8_t* Data, size_t Size);
void DecodeRle4(TDibImage& Image, const uint8_t* Data, size_t Size);

// Reads the bitmap file at Path into Image at the file's own depth. Raises
// EFileError when the file cannot be opened, EBmpError for a file this reader
// refuses, EDibAllocError when the picture cannot get its memory.
void LoadBmpFile(TDibImage& Image, const std::string& Path);
// LoadBmpFile on bytes already in memory (Data holds the whole file).
// Bit-field pixels (16 and 32 bits) come out in the image's own layout: each
// channel taken from where its mask puts it, at most its top 8 bits, and stored
// blue lowest with the masks' widths capped at 8. Masks already in that layout
// leave the pixels exactly as the file holds them.
void LoadBmpData(TDibImage& Image, const uint8_t* Data, size_t Size);

// The bitmap read straight into a 24-bit image, with the pixels LoadBmpFile and
// ConvertToDepth(24) give, but a band of rows at a time: only the 24-bit image is
// ever whole, not the image at the file's depth as well. Raises what LoadBmpFile
// raises, and EDibAllocError before anything is allocated when the 24-bit image
// would take more than MemoryLimit bytes (0: no limit but pixel memory).
void LoadBmpFileAs24(TDibImage& Image, const std::string& Path, uint64_t MemoryLimit = 0);
void LoadBmpDataAs24(TDibImage& Image, const uint8_t* Data, size_t Size, uint64_t MemoryLimit = 0);
