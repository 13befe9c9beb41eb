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

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

std::vector<unsigned char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void Decode(const std::vector<unsigned char>& jpeg, std::vector<unsigned char>& bgr, int& w, int& h)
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

void Encode(const std::vector<unsigned char>& bgr, int w, int h, int quality, const std::string& path)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(&bgr[size_t(c.next_scanline) * w * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(out, 1, size, f);
        std::fclose(f);
    }
    std::free(out);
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
    std::vector<unsigned char> bgr, out;
    for (int i = 4; i < argc; ++i) {
        const std::string path = argv[i];
        const auto t0 = Clock::now();
        const std::vector<unsigned char> jpeg = ReadFile(path);
        const auto t1 = Clock::now();
        int w = 0, h = 0;
        Decode(jpeg, bgr, w, h);
        const auto t2 = Clock::now();

        const int ow = outWidth, oh = int((int64_t(h) * ow + w / 2) / w);
        out.resize(size_t(ow) * oh * 3);
        for (int y = 0; y < oh; ++y) {
            const unsigned char* in = &bgr[size_t(int64_t(y) * h / oh) * w * 3];
            unsigned char* o = &out[size_t(y) * ow * 3];
            for (int x = 0; x < ow; ++x) {
                const unsigned char* p = in + size_t(int64_t(x) * w / ow) * 3;
                o[x * 3] = p[0];
                o[x * 3 + 1] = p[1];
                o[x * 3 + 2] = p[2];
            }
        }
        const auto t3 = Clock::now();
        const std::string name = path.substr(path.find_last_of('/') + 1);
        Encode(out, ow, oh, quality, dest + "/" + name);
        const auto t4 = Clock::now();
        decodeMs += Ms(t1, t2);
        floorMs += Ms(t0, t2) + Ms(t3, t4);
    }
    std::printf("decode %.3f\nfloor %.3f\n", decodeMs, floorMs);
    return 0;
}
