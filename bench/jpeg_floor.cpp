// The in-process floor of a batch job, straight on libjpeg-turbo: per picture,
// read the file, decode it at full size (accurate integer DCT, BGR, as the batch
// decodes), encode a picture of the output size at the chosen quality and write
// it. No pipeline that decodes the whole picture can do less. The output pixels
// are the decoded picture sampled at the nearest pixel, made outside the timing.
//
//   jpeg_floor WIDTH QUALITY DEST FILE...
//
// Prints "decode MS" and "floor MS": milliseconds summed over the files, the
// decode alone and read + decode + encode + write.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchUtil.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: jpeg_floor WIDTH QUALITY DEST FILE...\n");
        return 64;
    }
    const int outWidth = std::atoi(argv[1]);
    const int quality = std::atoi(argv[2]);
    const std::string dest = argv[3];
    double decodeMs = 0, floorMs = 0;
    std::vector<uint8_t> bgr, out;
    for (int i = 4; i < argc; ++i) {
        const std::string path = argv[i];
        const auto t0 = Clock::now();
        const std::vector<uint8_t> jpeg = ReadFile(path);
        const auto t1 = Clock::now();
        int w = 0, h = 0;
        bench::DecodeFull(jpeg, bgr, w, h);
        const auto t2 = Clock::now();

        const int ow = outWidth, oh = int((int64_t(h) * ow + w / 2) / w);
        out.resize(size_t(ow) * oh * 3);
        for (int y = 0; y < oh; ++y) {
            const uint8_t* in = &bgr[size_t(int64_t(y) * h / oh) * w * 3];
            uint8_t* o = &out[size_t(y) * ow * 3];
            for (int x = 0; x < ow; ++x) {
                const uint8_t* p = in + size_t(int64_t(x) * w / ow) * 3;
                o[x * 3] = p[0];
                o[x * 3 + 1] = p[1];
                o[x * 3 + 2] = p[2];
            }
        }
        const auto t3 = Clock::now();
        const std::string name = path.substr(path.find_last_of('/') + 1);
        WriteFile(dest + "/" + name, MakeJpegFromRows(out.data(), ow, oh, JCS_EXT_BGR, 3, quality));
        const auto t4 = Clock::now();
        decodeMs += Ms(t1, t2);
        floorMs += Ms(t0, t2) + Ms(t3, t4);
    }
    std::printf("decode %.3f\nfloor %.3f\n", decodeMs, floorMs);
    return 0;
}
