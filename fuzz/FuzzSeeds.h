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

#include "../tests/JpegMaker.h"

namespace fuzzseeds {

inline void Write(const std::string& dir, const std::string& name,
                  const std::vector<uint8_t>& bytes)
{
    if (FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// Small pictures of every kind and coding the decoder meets.
inline void WriteJpegSeeds(const std::string& dir)
{
    struct TSeed {
        int w, h;
        TSource source;
        bool progressive;
        TJpegCoding coding;
    };
    const TSeed seeds[] = {
        {16, 16, TSource::Ycc420, false, {}},
        {17, 9, TSource::Ycc444, false, {}},
        {33, 21, TSource::Ycc422, false, {}},
        {24, 24, TSource::Ycc420, true, {}},
        {20, 12, TSource::Grey, false, {}},
        {20, 12, TSource::Grey, true, {}},
        {32, 16, TSource::Ycc420, false, {false, false, 1}},
        {16, 16, TSource::Ycc420, false, {true, false, 0}},
        {16, 16, TSource::Ycc420, false, {false, true, 0}},
        {1, 1, TSource::Ycc420, false, {}},
        {16, 8, TSource::Cmyk, false, {}},
        {16, 8, TSource::Ycck, true, {}},
        {9, 7, TSource::PlainRgb, false, {}},
        {8, 8, TSource::Two, false, {}},
    };
    int i = 0;
    for (const TSeed& k : seeds)
        Write(dir, "jpeg" + std::to_string(i++),
              MakeJpeg(k.w, k.h, k.source, k.progressive, 75, k.coding));
}

}  // namespace fuzzseeds

#define QUORVIA_SEEDS(...)                                             \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                 \
    {                                                                  \
        if (const char* seedDir = std::getenv("QUORVIA_MAKE_SEEDS")) { \
            const std::string dir = seedDir;                           \
            __VA_ARGS__;                                               \
            std::exit(0);                                              \
        }                                                              \
        return 0;                                                      \
    }
