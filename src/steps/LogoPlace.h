// Where a logo goes and how large it is: its size as a share of the picture's
// width, and its top-left corner for a corner and margin, or the centre.
#pragma once

#include <cstdint>

struct TLogoSize {
    int32_t Width = 0;
    int32_t Height = 0;
};

// The logo's size when its width is Percent (1..100) of PictureWidth, keeping the
// logo's aspect ratio: width = PictureWidth * Percent / 100 and height = LogoHeight *
// width / LogoWidth, each to the nearest integer (halves up) and at least 1. Raises
// std::invalid_argument for a Percent outside 1..100 or a side below 1.
TLogoSize LogoSizeFor(int32_t Percent, int32_t PictureWidth, int32_t LogoWidth, int32_t LogoHeight);

struct TLogoPlace {
    bool Fits = false;  // false: the logo is wider or taller than the picture
    int32_t X = 0;      // the logo's top-left corner in the picture, x from the left
    int32_t Y = 0;      // and y from the top line
};

// The place of a LogoWidth x LogoHeight logo in a PictureWidth x PictureHeight
// picture. Corner as the settings hold it: 0 top left, 1 top right, 2 bottom left,
// 3 bottom right, any other value top left. Margin pixels are kept between the logo
// and the two edges of its corner; where the picture is too small for the whole
// margin, the logo moves only as far as it must to stay inside, up to the edge.
// With Center the logo is centred (the left and top get the odd pixel's half less)
// and Margin is not used. A logo wider or taller than the picture does not fit; one
// of exactly its width or height does. With Margin 0 the corners are those of the
// bitmap stamp.
TLogoPlace PlaceLogo(int32_t Corner, bool Center, int32_t Margin, int32_t PictureWidth,
                     int32_t PictureHeight, int32_t LogoWidth, int32_t LogoHeight);
