// What a picture's header tells before it is decoded: its size and colour
// components, and, when a step asks for them, the metadata segments that ride
// with the picture from the reader to the writer (EXIF orientation, colour
// profile, EXIF, XMP, IPTC, comments).
#pragma once

#include <cstdint>
#include <memory>

#include "codec/JpegMarkers.h"

struct TPictureInfo {
    int32_t Width = 0;  // as stored
    int32_t Height = 0;
    int32_t Components = 0;  // 1 grey, 3 colour, 4 CMYK
    // Read only when a step of the run asks (TStep::ReadsMarkers); otherwise null
    // and 1. Orientation is the EXIF one, 1..8, 1 for anything else.
    std::shared_ptr<const TJpegMetadata> Markers;
    int32_t Orientation = 1;
};
