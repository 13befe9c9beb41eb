// Reading a PNG file (a logo with its own transparency) into a 32-bit TDibImage:
// every colour type and bit depth, interlaced or not, comes out as 8-bit straight
// (not premultiplied) alpha, in memory order blue, green, red, alpha, bottom-up like
// the bitmap logos.
//
// Over libspng rather than libpng: it is small, it has limits on image size, chunk
// size and chunk memory that are set on the context instead of patched in through
// callbacks and longjmp, it turns every colour type and depth into RGBA in one call
// (palette, tRNS, bit unpacking and Adam7 included), and it needs nothing but zlib.
//
// A TDibImage rather than a type of its own: the logo then has the one image type
// every other stage works on (row table, picture-position access, the pixel-memory
// rule), and the 32-bit DIB layout has the fourth byte of each pixel free for alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "image/DibImage.h"

// A PNG file this reader refuses, with a reason a person can act on: not a PNG,
// cut short, damaged, too large for pixel memory, or metadata over the limits below.
class EPngError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most one compressed ancillary chunk (text, colour profile) may inflate to, and
// the most all the ancillary chunks libspng keeps (text, profile, Exif) may take
// together. A logo needs none of them; the limits stop compressed-text and profile
// bombs and endless metadata, far above what a real file carries.
constexpr size_t PngChunkLimit = size_t(16) << 20;
constexpr size_t PngChunkMemoryLimit = size_t(64) << 20;

// Reads the PNG file at Path into Image (32 bits per pixel, positive height). The
// pixel memory and the decoder's row buffers are checked against
// TDibImage::MaxPixelMemory from the header before anything is allocated. On any
// failure Image is left as it was and EPngError is raised (EFileError when the file
// cannot be opened).
//
// Samples of 1, 2 and 4 bits are widened by repeating their bits (a 2-bit 1 gives
// 85), 16-bit samples are brought to 8 bits to the nearest value, v / 257 rounded
// (no ties can occur). Grey with tRNS, RGB with tRNS and palette with tRNS take
// their alpha from it. gAMA, cHRM, sRGB and iCCP are not applied: the samples are
// taken as they are stored, as the pictures' samples are.
void LoadPngFile(const std::string& Path, TDibImage& Image);

// The same for a whole file already in memory.
void LoadPngData(const uint8_t* Data, size_t Size, TDibImage& Image);

// A 16-bit sample to the nearest 8-bit one: round(v / 257), exact for 0..65535.
inline uint8_t PngSample16To8(uint32_t v)
{
    return uint8_t((v + 128) / 257);
}
