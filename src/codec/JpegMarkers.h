// What a JPEG file says about its picture besides the pixels: the EXIF, XMP, IPTC
// and comment segments and the ICC colour profile, read from the file's bytes
// before its first scan, and written into an encoded stream again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/HugeBlock.h"

// The metadata segments of one picture; an empty member means "none".
struct TJpegMetadata {
    std::vector<uint8_t> Exif;  // the TIFF structure after APP1's "Exif\0\0"
    std::vector<uint8_t> Xmp;   // the standard XMP packet after APP1's namespace
    std::vector<uint8_t> Iptc;  // Photoshop image resources after APP13's "Photoshop 3.0\0"
    std::vector<std::vector<uint8_t>> Comments;  // every COM segment, in file order
    std::vector<uint8_t> Icc;                    // the whole profile, its chunks joined
    // An Adobe APP14 segment was seen: a four-component picture then holds
    // inverted CMYK (255 = no ink), as Photoshop writes it.
    bool Adobe = false;
    // Why segments that were there were not taken (a broken ICC chunk set);
    // empty when everything present was read.
    std::string Problem;
};

// Reads the segments between SOI and the first SOS (or EOI). Bounded by Size and
// safe on any bytes: anything that is not a JPEG gives nothing, and a damaged
// segment ends the reading with what came before it. The first EXIF, the first
// XMP packet and every APP13 Photoshop segment (joined) are taken. The ICC
// profile is taken only from a complete chunk set: every chunk naming the same
// count, each sequence number from 1 to that count exactly once.
TJpegMetadata ReadJpegMetadata(const uint8_t* Data, size_t Size);

// The largest payloads one segment can carry: 65533 bytes after the length,
// less the segment's signature.
constexpr size_t MaxExifBytes = 65533 - 6;
constexpr size_t MaxXmpBytes = 65533 - 29;
constexpr size_t MaxIptcBytes = 65533 - 14;
constexpr size_t MaxCommentBytes = 65533;
constexpr size_t MaxIccChunkBytes = 65533 - 14;  // 65519
constexpr size_t MaxIccBytes = 255 * MaxIccChunkBytes;

// The colour space an ICC profile's header names (bytes 16..19).
enum class TIccColourSpace { Unknown, Rgb, Grey, Cmyk };
TIccColourSpace IccColourSpaceOf(const std::vector<uint8_t>& Profile);

// The encoded stream with Metadata's segments right after its SOI and JFIF APP0,
// in the order APP1 EXIF, APP1 XMP, APP2 ICC chunks (at most MaxIccChunkBytes of
// the profile each), APP13, COM; the rest of the stream unchanged. Raises
// std::invalid_argument when the stream does not start with SOI and a JFIF APP0,
// or a member is larger than its segments can carry.
TFileBytes SpliceJpegMetadata(const TFileBytes& Encoded, const TJpegMetadata& Metadata);
