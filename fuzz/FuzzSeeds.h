// Seed corpora made by code. Every fuzz target defines LLVMFuzzerInitialize with
// QUORVIA_SEEDS(...): when the environment names a folder in QUORVIA_MAKE_SEEDS,
// the target writes its seeds there and exits instead of fuzzing (fuzz/run uses
// this before each run).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace fuzzseeds {

inline void Write(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes)
{
    if (FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

struct TJpegKind {
    int w, h, components;
    J_COLOR_SPACE space;
    bool progressive, arithmetic, optimize;
    int restart;
    int hSamp, vSamp;  // luminance sampling
};

// A small picture of the given kind, with enough texture to exercise every table.
inline std::vector<uint8_t> MakeJpeg(const TJpegKind& k, int quality = 75)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(k.w);
    c.image_height = JDIMENSION(k.h);
    c.input_components = k.components;
    c.in_color_space = k.space;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (k.components == 3) {
        c.comp_info[0].h_samp_factor = k.hSamp;
        c.comp_info[0].v_samp_factor = k.vSamp;
    }
    if (k.progressive) jpeg_simple_progression(&c);
    c.arith_code = k.arithmetic ? TRUE : FALSE;
    c.optimize_coding = k.optimize ? TRUE : FALSE;
    c.restart_interval = JDIMENSION(k.restart);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(k.w) * k.components);
    for (int y = 0; y < k.h; ++y) {
        for (int x = 0; x < k.w; ++x)
            for (int i = 0; i < k.components; ++i)
                row[size_t(x) * k.components + i] = uint8_t((x * 37 + y * 11 + i * 80) ^ (x * y));
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> result(out, out + size);
    std::free(out);
    return result;
}

inline void WriteJpegSeeds(const std::string& dir)
{
    const TJpegKind kinds[] = {
        {16, 16, 3, JCS_RGB, false, false, false, 0, 2, 2},
        {17, 9, 3, JCS_RGB, false, false, false, 0, 1, 1},
        {33, 21, 3, JCS_RGB, false, false, false, 0, 2, 1},
        {24, 24, 3, JCS_RGB, true, false, false, 0, 2, 2},
        {20, 12, 1, JCS_GRAYSCALE, false, false, false, 0, 1, 1},
        {20, 12, 1, JCS_GRAYSCALE, true, false, false, 0, 1, 1},
        {32, 16, 3, JCS_RGB, false, false, false, 1, 2, 2},
        {16, 16, 3, JCS_RGB, false, true, false, 0, 2, 2},
        {16, 16, 3, JCS_RGB, false, false, true, 0, 2, 2},
        {1, 1, 3, JCS_RGB, false, false, false, 0, 2, 2},
        {16, 8, 4, JCS_CMYK, false, false, false, 0, 1, 1},
    };
    int i = 0;
    for (const TJpegKind& k : kinds) Write(dir, "jpeg" + std::to_string(i++), MakeJpeg(k));
}

}  // namespace fuzzseeds

#define QUORVIA_SEEDS(...)                                            \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                \
    {                                                                 \
        if (const char* seedDir = std::getenv("QUORVIA_MAKE_SEEDS")) { \
            const std::string dir = seedDir;                          \
            __VA_ARGS__;                                              \
            std::exit(0);                                             \
        }                                                             \
        return 0;                                                     \
    }
