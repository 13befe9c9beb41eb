// What a picture's header tells before it is decoded. The markers that ride with
// a picture from the reader to the writer (EXIF orientation, colour profile)
// belong here.
#pragma once

#include <cstdint>

struct TPictureInfo {
    int32_t Width = 0;  // as stored
    int32_t Height = 0;
};
