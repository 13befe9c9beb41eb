// Writes the hostile files bench/hostile runs quorvia-batch over, all made here:
//
//   scans/10.jpg                    a flat 8192 x 8192 progressive picture as the
//                                   encoder makes it (10 scans)
//   scans/ac20010.jpg               the same with a first-pass AC scan repeated
//                                   to 20,010 scans (about 1 MB)
//   scans/refine20010.jpg           with its last scan, a refinement, repeated:
//                                   a dearer pass per scan
//   long/499.jpg                    16384 x 16384 with 499 scans, just under the
//                                   limit: a decode of seconds to stop midway
//   bombs/bomb1..8.jpg              about 1 KB each, declaring 26000 x 26000
//   bombs/, photos/ photo1..4.jpg   2000 x 1500 photographs with grain
//   logo-bomb.bmp                   1,080 bytes of 8-bit run-length bitmap
//                                   declaring 26000 x 26000
//
//   hostile_files DIR
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/JpegMaker.h"

namespace {

void Write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f)) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

std::vector<uint8_t> Photo(int w, int h, unsigned seed)
{
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    uint32_t noise = 2463534242u + seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) {
                noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
                const int v =
                    (x * (k + 1) / 9 + y / (k + 3) + int(seed) * 40) % 220 + int(noise % 24);
                rgb[(size_t(y) * w + x) * 3 + k] = uint8_t(v);
            }
    return MakeJpegFromRows(rgb.data(), w, h, JCS_RGB, 3, 90);
}

void Put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Headers, a grey palette of 256 and one end-of-bitmap code: every pixel index 0.
std::vector<uint8_t> RleLogoBomb(uint32_t side)
{
    std::vector<uint8_t> b = {'B', 'M'};
    const uint32_t offset = 14 + 40 + 256 * 4, size = offset + 2;
    Put32(b, size);
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 40);
    Put32(b, side);
    Put32(b, side);
    Put16(b, 1);
    Put16(b, 8);
    Put32(b, 1);  // BI_RLE8
    Put32(b, 2);
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, 256);
    Put32(b, 0);
    for (int k = 0; k < 256; ++k) b.insert(b.end(), {uint8_t(k), uint8_t(k), uint8_t(k), 0});
    b.insert(b.end(), {0, 1});
    return b;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: hostile_files DIR\n");
        return 64;
    }
    const std::string dir = argv[1];
    for (const char* sub : {"", "/scans", "/long", "/bombs", "/photos"})
        mkdir((dir + sub).c_str(), 0777);
    Write(dir + "/scans/10.jpg", MakeManyScanJpeg(8192, 8192, 10));
    Write(dir + "/scans/ac20010.jpg", MakeManyScanJpeg(8192, 8192, 20010, 1));
    Write(dir + "/scans/refine20010.jpg", MakeManyScanJpeg(8192, 8192, 20010));
    Write(dir + "/long/499.jpg", MakeManyScanJpeg(16384, 16384, 499));
    const std::vector<uint8_t> bomb = MakeDeclaredSizeJpeg(26000, 26000);
    for (int k = 1; k <= 8; ++k) Write(dir + "/bombs/bomb" + std::to_string(k) + ".jpg", bomb);
    for (unsigned k = 1; k <= 4; ++k) {
        const std::vector<uint8_t> photo = Photo(2000, 1500, k);
        Write(dir + "/bombs/photo" + std::to_string(k) + ".jpg", photo);
        Write(dir + "/photos/photo" + std::to_string(k) + ".jpg", photo);
    }
    Write(dir + "/logo-bomb.bmp", RleLogoBomb(26000));
    return 0;
}
