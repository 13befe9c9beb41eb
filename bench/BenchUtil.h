// Shared by the benchmarks: photo-like test pictures made in memory, and the
// libjpeg-turbo floor (its own full-size decode, and the encode of the tests'
// JPEG maker) that figures are compared with.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "../tests/JpegMaker.h"

namespace bench {

// A w x h photo-like RGB picture: gradients, soft shapes and grain, so it codes
// like a photograph rather than like a flat test card.
inline std::vector<uint8_t> PhotoRgb(int w, int h, unsigned seed)
{
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    uint32_t state = seed * 2654435761u + 7;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            const int grain = int(state >> 27) - 16;
            const double fx = double(x) / w, fy = double(y) / h;
            const double wave = 40 * std::sin(fx * 17 + seed) * std::cos(fy * 11);
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            p[0] = clamp(80 + 120 * fy + wave + grain);
            p[1] = clamp(140 + 60 * fx - wave / 2 + grain);
            p[2] = clamp(200 - 100 * fy + grain);
        }
    }
    return rgb;
}

// Full-size accurate decode to interleaved BGR rows, as the batch decodes.
inline void DecodeFull(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& bgr, int& w, int& h)
{
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), jpeg.size());
    jpeg_read_header(&d, TRUE);
    d.dct_method = JDCT_ISLOW;
    d.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    w = int(d.output_width);
    h = int(d.output_height);
    bgr.resize(size_t(w) * h * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &bgr[size_t(d.output_scanline) * w * 3];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
}

}  // namespace bench
