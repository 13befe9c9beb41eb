// The EXIF Orientation tag: how a camera's stored picture is to be turned to
// stand upright. Read straight from the TIFF structure of an EXIF segment, without
// a metadata library, so that turning pictures upright costs next to nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// The Orientation (1..8) of IFD0 in Exif, a TIFF structure in either byte order
// (what follows APP1's "Exif\0\0"). No EXIF, no tag, a value outside 1..8, or
// bytes that are not a well-formed header and IFD0 entry all give 1, upright.
int32_t ExifOrientation(const uint8_t* Exif, size_t Size);
