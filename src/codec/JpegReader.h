// Reading JPEG files over libjpeg-turbo: LoadJpegFile reads a file and its
// header into memory (OpenJpegFile only the header, ReadJpegBytes the rest later),
// DecodeJpeg gives the whole bottom-up 24-bit image, and DecodeJpegLines hands the
// picture over line by line, at full size or reduced, watching how many scans the
// file has and whether the run was asked to stop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/HugeBlock.h"
#include "codec/JpegError.h"
#include "image/DibImage.h"
#include "io/FileSystem.h"

// The most scans a file may have, as libjpeg-turbo's own TurboJPEG API and its
// fuzzers allow. Every scan of a progressive file is a pass over the whole
// picture, and a file of a megabyte can hold twenty thousand of them.
constexpr int32_t JpegScanLimit = 500;

// What a decode watches besides the picture itself.
struct TJpegWatch {
    int32_t MaxScans = JpegScanLimit;
    // A warning of the library (corrupt data stepped over, data ending early)
    // refuses the file instead of being kept.
    bool Strict = false;
    // Asked between rows of the decode; true ends it with EJpegStopped.
    std::function<bool()> StopRequested;
};

// One JPEG file, with the size and the number of colour components its frame
// header gives (0 x 0 and none for an empty file).
// Data holds the file; after OpenJpegFile it is empty and File is still open.
struct TJpegPicture {
    TFileBytes Data;
    int32_t Width = 0;
    int32_t Height = 0;
    uint64_t FileBytes = 0;  // the file's size
    // What libjpeg's whole-picture coefficient buffers take for a progressive or
    // multi-scan file; 0 for a single-scan one, which needs none.
    uint64_t CoefficientBytes = 0;
    std::shared_ptr<TReadFile> File;
    int32_t Components = 0;  // 1 grey, 3 colour, 4 CMYK (or YCCK)
};

// Reads the whole file and its header. Raises EFileError or EJPEG.
TJpegPicture LoadJpegFile(const std::string& Path);
// Reads only the header, seeking over the segments it does not need, and keeps
// the file open for ReadJpegBytes. Strict as in TJpegWatch. Raises EFileError,
// EJPEG or EJpegRefused.
TJpegPicture OpenJpegFile(const std::string& Path, bool Strict = false);
// Reads the whole file that OpenJpegFile opened into Data and closes it.
void ReadJpegBytes(TJpegPicture& Picture);
// The most memory a decode at Eighths/8 takes besides the file and the lines it
// hands over: the coefficient buffers and the library's strips.
uint64_t JpegDecodeBytes(const TJpegPicture& Picture, int32_t Eighths);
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
// without the whole image changes nothing; the coefficient buffers may take at
// most MemoryLimit bytes (0: as much as pixel memory). Raises EJPEG, EJpegRefused
// (more scans than Watch allows, a warning when strict), EJpegStopped, or what
// the sink or CmykLines raise. The library's warnings, each kind once, go into
// Warnings when given.
void DecodeJpegLines(const TJpegPicture& Picture, int32_t Eighths, TJpegLineSink& Sink,
                     const TJpegWatch& Watch = TJpegWatch(), uint64_t MemoryLimit = 0,
                     std::vector<std::string>* Warnings = nullptr,
                     const TCmykLineConverter& CmykLines = nullptr);
