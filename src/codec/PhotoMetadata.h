// The metadata an output picture carries, made from its source's with Exiv2:
// the ICC profile alone, or EXIF, XMP, IPTC and comments as well, brought up to
// date for the output (orientation, pixel size, no stale thumbnail) and, on
// request, without GPS. Outside bytes reach Exiv2 here, so every call into it is
// wrapped: metadata that cannot be read is left out, with a reason.
#pragma once

#include <cstdint>
#include <string>

#include "codec/JpegMarkers.h"

enum class TMetadataKeep {
    None,  // a plain JFIF, as without any photo options
    Icc,   // the colour profile
    All,   // the profile, EXIF, XMP, IPTC and comments
};

struct TMetadataEdit {
    TMetadataKeep Keep = TMetadataKeep::None;
    bool Turned = false;  // the picture was turned upright: Orientation becomes 1
    int32_t Width = 0;    // the output's size, for the EXIF pixel dimensions
    int32_t Height = 0;
    bool StripGps = false;          // no GPS IFD, no XMP exif:GPS* properties
    bool ColoursConverted = false;  // the pixels are now sRGB: the source profile no longer fits
};

struct TMetadataResult {
    TJpegMetadata Output;  // what to splice into the output
    // Why something of the source was left out, in one line ("unreadable EXIF");
    // empty when everything asked for was kept.
    std::string Problem;
};

// The output's metadata. The profile is kept (byte for byte) only where it still
// describes the output's 24-bit RGB pixels: an RGB profile, and the colours not
// converted. EXIF and XMP: Orientation 1 after a turn, the pixel dimensions that
// are there (EXIF PixelXDimension and PixelYDimension, XMP exif: and tiff:) set to
// the output's size, the EXIF thumbnail (IFD1) dropped; a packet that needs no
// change goes over byte for byte. IPTC: the IPTC record alone, in resources of
// its own. EXIF, XMP or IPTC that Exiv2 cannot read cleanly (an exception, or an
// error it logs) leaves the output without EXIF, XMP, IPTC and comments; a block
// that has grown past its segment is left out alone. Never raises but
// std::bad_alloc. Safe from several threads at once.
TMetadataResult EditPhotoMetadata(const TJpegMetadata& Source, const TMetadataEdit& Edit);
