// JPEG pictures made with libjpeg itself, of every kind the decoder meets:
// sampling layouts, plain RGB, grey, CMYK, YCCK, odd component counts,
// progressive, arithmetic and restart-marker streams, or of given rows. Shared by
// the tests, the fuzz targets' seed corpora and the benchmarks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

enum class TSource {
    Ycc420,    // RGB input, library defaults: YCbCr 2x2, 1x1, 1x1
    Ycc422,    // luminance 2x1
    Ycc444,    // every component 1x1
    PlainRgb,  // stored as RGB (Adobe transform 0), no JFIF
    Grey,
    Cmyk,  // Adobe inverted CMYK
    Ycck,
    Two,  // two components of no colour space
    Five,
};

inline int ComponentsOf(TSource s)
{
    switch (s) {
        case TSource::Grey:
            return 1;
        case TSource::Cmyk:
        case TSource::Ycck:
            return 4;
        case TSource::Two:
            return 2;
        case TSource::Five:
            return 5;
        default:
            return 3;
    }
}

// Edges, gradients and noise, so every part of the codec has work to do.
inline uint8_t Sample(int x, int y, int c)
{
    const uint32_t noise = (uint32_t(x) * 2654435761u) ^ (uint32_t(y + 7 * c) * 40503u);
    return uint8_t(x * 9 + y * 5 + c * 70 + (((x / 4) ^ (y / 3)) & 1) * 90 + (noise >> 27));
}

// Entropy-coding choices beyond the library's defaults.
struct TJpegCoding {
    bool Arithmetic = false;
    bool Optimize = false;
    unsigned Restart = 0;  // restart interval in MCUs, 0 for none
};

inline std::vector<uint8_t> MakeJpeg(int w, int h, TSource source, bool progressive,
                                     int quality = 85, TJpegCoding coding = {})
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    const int n = ComponentsOf(source);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = n;
    c.in_color_space = n == 1 ? JCS_GRAYSCALE : n == 3 ? JCS_RGB : n == 4 ? JCS_CMYK : JCS_UNKNOWN;
    jpeg_set_defaults(&c);
    if (source == TSource::PlainRgb) jpeg_set_colorspace(&c, JCS_RGB);
    if (source == TSource::Ycck) jpeg_set_colorspace(&c, JCS_YCCK);
    if (source == TSource::Ycc422) c.comp_info[0].v_samp_factor = 1;
    if (source == TSource::Ycc444) c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    jpeg_set_quality(&c, quality, TRUE);
    // One interleaved scan holds at most four components: more go one per scan.
    jpeg_scan_info scans[MAX_COMPONENTS];
    if (progressive) {
        jpeg_simple_progression(&c);
    } else if (n > MAX_COMPS_IN_SCAN) {
        for (int k = 0; k < n; ++k) scans[k] = jpeg_scan_info{1, {k}, 0, 63, 0, 0};
        c.scan_info = scans;
        c.num_scans = n;
    }
    c.arith_code = coding.Arithmetic ? TRUE : FALSE;
    c.optimize_coding = coding.Optimize ? TRUE : FALSE;
    c.restart_interval = coding.Restart;
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(size_t(w) * n);
    while (c.next_scanline < c.image_height) {
        const int y = int(c.next_scanline);
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < n; ++k) row[size_t(x) * n + k] = Sample(x, y, k);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return out;
}

// A JPEG of the given rows of `components` samples each (JCS_RGB, JCS_EXT_BGR or
// JCS_GRAYSCALE), library defaults otherwise.
inline std::vector<uint8_t> MakeJpegFromRows(const uint8_t* pixels, int w, int h,
                                             J_COLOR_SPACE space, int components, int quality,
                                             bool progressive = false)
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
    c.input_components = components;
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(pixels) + size_t(c.next_scanline) * w * components;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> result(out, out + size);
    free(out);
    return result;
}

// A progressive w x h picture of one flat colour with one of its scans (the
// `repeat`th, counted from 0; -1: the last) repeated until the file has `scans`
// scans: a small file that costs a decoder one pass over the whole picture per
// scan. Each repeat is a scan the library warns about and goes on: the last is a
// refinement, the second a first pass over luma AC 1..5.
inline std::vector<uint8_t> MakeManyScanJpeg(int w, int h, int scans, int repeat = -1)
{
    std::vector<uint8_t> flat(size_t(w) * h * 3, 128);
    const std::vector<uint8_t> jpeg = MakeJpegFromRows(flat.data(), w, h, JCS_RGB, 3, 90, true);
    // Entropy-coded data stuffs every 0xFF with a 0, so FF DA is only ever an SOS.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) starts.push_back(i);
    starts.push_back(jpeg.size() - 2);  // the EOI
    const size_t k = repeat < 0 ? starts.size() - 2 : size_t(repeat);
    const std::vector<uint8_t> scan(jpeg.begin() + long(starts[k]),
                                    jpeg.begin() + long(starts[k + 1]));
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + long(starts[k + 1]));
    for (int n = int(starts.size()) - 1; n < scans; ++n)
        out.insert(out.end(), scan.begin(), scan.end());
    out.insert(out.end(), jpeg.begin() + long(starts[k + 1]), jpeg.end());
    return out;
}

// A small progressive file whose frame header declares w x h: the decoder must
// size its coefficient buffers for the declared picture, while the data ends
// after a few blocks (the library makes up the rest, with a warning).
inline std::vector<uint8_t> MakeDeclaredSizeJpeg(int w, int h)
{
    std::vector<uint8_t> flat(size_t(64) * 64 * 3, 90);
    std::vector<uint8_t> jpeg = MakeJpegFromRows(flat.data(), 64, 64, JCS_RGB, 3, 90, true);
    for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] != 0xFF || jpeg[i + 1] != 0xC2) continue;  // the progressive frame header
        jpeg[i + 5] = uint8_t(h >> 8);
        jpeg[i + 6] = uint8_t(h);
        jpeg[i + 7] = uint8_t(w >> 8);
        jpeg[i + 8] = uint8_t(w);
        break;
    }
    return jpeg;
}
