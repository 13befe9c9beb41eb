// The photo steps in a picture's run, against the whole-picture kernels done in
// the plain order: --auto-orient gives exactly the file of the picture turned
// before anything else (all eight orientations; shrink fed from the decoder,
// shrink of the whole picture, copy, enlarge, --fast, and each with the Lanczos
// filter, whose passes go in the upright picture's order), with the logo in the
// upright picture's corner; --to-srgb gives exactly what LittleCMS makes of the
// decoded (RGB) or raw CMYK pixels; and the photo options add nothing to a
// picture they do not concern.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "JpegMaker.h"
#include "PhotoFixtures.h"
#include "TestUtil.h"
#include "codec/JpegMarkers.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"
#include "image/DibOrient.h"
#include "image/Lanczos.h"
#include "image/LogoStamp.h"
#include "image/Resample.h"
#include "pipeline/PictureRun.h"
#include "steps/StepList.h"

namespace {

using Bytes = std::vector<uint8_t>;

class TLines : public TReportLines {
public:
    std::vector<std::string> All;
    void print1(const std::string& line) override { All.push_back(line); }
    void print2(const std::string& line) override { All.push_back("E:" + line); }
};

// A TIFF structure with IFD0 holding Orientation alone, in either byte order.
Bytes OrientationExif(int32_t orientation, bool bigEndian)
{
    auto u16 = [bigEndian](Bytes& b, uint32_t v) {
        if (bigEndian)
            b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
        else
            b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
    };
    auto u32 = [&](Bytes& b, uint32_t v) {
        if (bigEndian) {
            u16(b, v >> 16);
            u16(b, v & 0xFFFF);
        } else {
            u16(b, v & 0xFFFF);
            u16(b, v >> 16);
        }
    };
    Bytes b = bigEndian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    u16(b, 42);
    u32(b, 8);
    u16(b, 1);       // one entry
    u16(b, 0x0112);  // Orientation
    u16(b, 3);       // SHORT
    u32(b, 1);
    u16(b, uint32_t(orientation));
    u16(b, 0);
    u32(b, 0);  // no next IFD
    return b;
}

// The picture decoded at Eighths/8 into a bottom-up 24-bit image.
class TImageSink : public TJpegLineSink {
public:
    explicit TImageSink(TDibImage& image) : image_(image) {}
    void Begin(int32_t w, int32_t h) override { image_.Allocate(w, h, 24); }
    TPixel24* LineBuffer(int32_t y) override { return image_.Rows24(image_.AbsHeight - 1 - y); }
    void LineDone(int32_t) override {}

private:
    TDibImage& image_;
};

void DecodeAt(const std::string& path, int32_t eighths, TDibImage& image)
{
    TImageSink sink(image);
    DecodeJpegLines(LoadJpegFile(path), eighths, sink);
}

// A 9 x 6 logo with a key-coloured frame, to show which corner it went to.
void MakeLogo(TDibImage& logo)
{
    logo.Allocate(9, 6, 24);
    FillPicture(logo, [](int32_t x, int32_t y) {
        if (x == 0 || y == 0 || x == 8 || y == 5) return MakePixel24(206, 231, 255);
        return MakePixel24(uint8_t(x * 25), uint8_t(y * 40), 200);
    });
}

// The plain order: the decoded picture turned first, then sized (from the
// reduced decode the plain --fast run would take for the upright picture),
// stamped and encoded.
TFileBytes TurnFirst(const std::string& path, const TPictureOptions& o, int32_t orientation,
                     int32_t& eighths)
{
    const TJpegPicture header = LoadJpegFile(path);
    const bool swap = OrientationSwapsSides(orientation);
    const int32_t uw = swap ? header.Height : header.Width;
    const int32_t uh = swap ? header.Width : header.Height;
    const TTargetSize t = ComputeTargetSize(o.Target, uw, uh);
    eighths = 8;
    if (o.FastDecode && ResizeKindFor(uw, uh, t.TW, t.TH) == ResizeKind::Shrink)
        eighths = FastDecodeEighths(uw, uh, t.TW, t.TH);
    TDibImage stored, upright, result;
    DecodeAt(path, eighths, stored);
    OrientDib(stored, upright, orientation);
    if (o.Filter == TResizeFilter::Lanczos3 && (t.TW != uw || t.TH != uh || eighths < 8)) {
        result.Allocate(t.TW, t.TH, 24);
        ResizeLanczos(upright, result);
    } else {
        ResizeToTarget(upright, result, t.TW, t.TH);
    }
    if (o.Logo) {
        const TLogoStyle& st = o.LogoStyle;
        StampLogo(result, *o.Logo, st.Corner, st.UseKey, st.Key.Red, st.Key.Green, st.Key.Blue,
                  int32_t(st.Level * 4 / 51));
    }
    return EncodeJpeg(result, o.Quality);
}

struct PhotoRun : ::testing::Test {
    TTempDir tmp;
    TDibImage logo;
    TPictureOptions options;

    void SetUp() override
    {
        MakeLogo(logo);
        options.Logo = &logo;
        options.LogoStyle = LogoStyleOf(3, true, 206, 231, 255, 4);  // bottom right
        options.Quality = 85;
    }

    // A photo of w x h stored with this orientation in its EXIF.
    std::string Stored(int32_t w, int32_t h, int32_t orientation, bool bigEndian = false)
    {
        TDibImage photo;
        MakePhoto(photo, w, h, unsigned(w + orientation));
        TJpegMetadata meta;
        meta.Exif = OrientationExif(orientation, bigEndian);
        const std::string path = tmp / ("o" + std::to_string(orientation) + ".jpg");
        WriteBytes(path, Plain(SpliceJpegMetadata(EncodeJpeg(photo, 90), meta)));
        return path;
    }
};

}  // namespace

// Every orientation, on every way to the target: the run turns after a shrink
// and before an enlarge, and gives exactly the bytes of the turn done first. For
// --fast "exactly" means: the same reduced decode of the stored picture, turned,
// then the same boxes.
TEST_F(PhotoRun, AutoOrientGivesTheFileOfThePictureTurnedFirst)
{
    struct TCase {
        const char* What;
        int32_t W, H;
        // The target rule for the upright sides.
        TTargetRule (*Rule)(int32_t uw, int32_t uh);
        bool Fast;
        const char* Kind;
        TResizeFilter Filter = TResizeFilter::Box;
    };
    const TCase cases[] = {
        // A phone's factor of 6.3, whose boxes are not symmetric end to end.
        {"shrink from the decoder", 403, 302,
         [](int32_t, int32_t) {
             return TTargetRule{0, 64, 0};
         },
         false, "...shrink complete."},
        {"shrink by height", 301, 203,
         [](int32_t, int32_t) {
             return TTargetRule{1, 0, 37};
         },
         false, "...shrink complete."},
        {"shrink of the whole picture, one side growing", 97, 61,
         [](int32_t uw, int32_t uh) {
             return TTargetRule{2, uw - 9, uh + 13};
         },
         false, "...shrink complete."},
        {"copy", 64, 40,
         [](int32_t uw, int32_t uh) {
             return TTargetRule{2, uw, uh};
         },
         false, "...copy complete."},
        {"enlarge", 41, 29,
         [](int32_t, int32_t) {
             return TTargetRule{0, 90, 0};
         },
         false, "...enlarge complete."},
        {"enlarge, one side shrinking", 41, 29,
         [](int32_t uw, int32_t uh) {
             return TTargetRule{2, uw + 20, uh - 7};
         },
         false, "...enlarge complete."},
        {"fast", 1003, 757,
         [](int32_t, int32_t) {
             return TTargetRule{0, 100, 0};
         },
         true, "...shrink complete."},
        {"Lanczos shrink", 403, 302,
         [](int32_t, int32_t) {
             return TTargetRule{0, 64, 0};
         },
         false, "...shrink complete.", TResizeFilter::Lanczos3},
        {"Lanczos enlarge", 41, 29,
         [](int32_t uw, int32_t uh) {
             return TTargetRule{2, uw + 20, uh - 7};
         },
         false, "...enlarge complete.", TResizeFilter::Lanczos3},
        {"Lanczos fast", 1003, 757,
         [](int32_t, int32_t) {
             return TTargetRule{0, 100, 0};
         },
         true, "...shrink complete.", TResizeFilter::Lanczos3},
    };
    options.AutoOrient = true;
    for (const TCase& c : cases) {
        for (int32_t o = 1; o <= 8; ++o) {
            SCOPED_TRACE(std::string(c.What) + ", orientation " + std::to_string(o));
            const bool swap = OrientationSwapsSides(o);
            options.Target = c.Rule(swap ? c.H : c.W, swap ? c.W : c.H);
            options.FastDecode = c.Fast;
            options.Filter = c.Filter;
            const std::string path = Stored(c.W, c.H, o, o % 2 == 0);
            TLines lines;
            const TPictureResult r = RunPicture(path, "p.jpg", MakeStepList(options), lines);
            ASSERT_TRUE(r.Encoded);
            int32_t eighths = 8;
            EXPECT_EQ(Plain(r.Output), Plain(TurnFirst(path, options, o, eighths)));

            std::vector<std::string> expected = {"...image aquired."};
            if (eighths < 8)
                expected.push_back(std::string("...fast decode at 1/") +
                                   std::to_string(8 / eighths) + " scale.");
            if (o != 1) expected.push_back("...turned upright.");
            expected.insert(expected.end(), {c.Kind, "...added logo.", "...Saving JPEG."});
            EXPECT_EQ(lines.All, expected);
            EXPECT_EQ(eighths < 8, c.Fast);
        }
    }
}

// Without --auto-orient the tag is left alone, as before: the stored picture is
// sized as it is.
TEST_F(PhotoRun, WithoutAutoOrientTheStoredPictureIsSized)
{
    options.Target = TTargetRule{0, 64, 0};
    const std::string path = Stored(403, 302, 6);
    TLines lines;
    const TPictureResult r = RunPicture(path, "p.jpg", MakeStepList(options), lines);
    int32_t eighths = 8;
    EXPECT_EQ(Plain(r.Output), Plain(TurnFirst(path, options, 1, eighths)));
}

namespace {

// LittleCMS itself, as the conversion is documented: the profile to its
// built-in sRGB, perceptual intent, no other flags; rows[k] of w pixels in,
// out[k] out.
void LittleCms(const Bytes& profile, cmsUInt32Number inputType,
               const std::vector<const uint8_t*>& rows, const std::vector<uint8_t*>& out, int32_t w)
{
    cmsHPROFILE source = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(source, inputType, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    ASSERT_TRUE(t);
    for (size_t k = 0; k < rows.size(); ++k) cmsDoTransform(t, rows[k], out[k], cmsUInt32Number(w));
    cmsDeleteTransform(t);
    cmsCloseProfile(source);
    cmsCloseProfile(srgb);
}

// The four samples per pixel that libjpeg gives for a CMYK file, as a w x h
// image of four bytes a pixel, top line first.
Bytes CmykSamples(const Bytes& file, int32_t& w, int32_t& h)
{
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_CMYK;
    d.dct_method = JDCT_ISLOW;
    d.do_fancy_upsampling = TRUE;
    d.do_block_smoothing = TRUE;
    jpeg_start_decompress(&d);
    w = int32_t(d.output_width);
    h = int32_t(d.output_height);
    Bytes samples(size_t(w) * size_t(h) * 4);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &samples[size_t(d.output_scanline) * size_t(w) * 4];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return samples;
}

}  // namespace

// Photos tagged Adobe RGB and ProPhoto RGB (colord's profiles), shrunk, then
// converted: exactly LittleCMS's conversion of the shrunk picture, before the
// logo; a turned one is converted the same, after its turn.
TEST_F(PhotoRun, ToSrgbGivesLittleCmsPixelsAfterTheShrink)
{
    options.ToSrgb = true;
    options.Target = TTargetRule{0, 80, 0};
    for (const char* name : {"AdobeRGB1998.icc", "ProPhotoRGB.icc"}) {
        for (const bool turned : {false, true}) {
            SCOPED_TRACE(std::string(name) + (turned ? ", orientation 8" : ""));
            const Bytes profile = ReadBytes(photo::ColordProfile(name));
            TDibImage photo;
            MakePhoto(photo, 300, 200, 5);
            TJpegMetadata meta;
            meta.Icc = profile;
            if (turned) meta.Exif = OrientationExif(8, true);
            const std::string path = tmp / "tagged.jpg";
            WriteBytes(path, Plain(SpliceJpegMetadata(EncodeJpeg(photo, 92), meta)));
            options.AutoOrient = turned;

            TLines lines;
            const TPictureResult r = RunPicture(path, "p.jpg", MakeStepList(options), lines);
            ASSERT_TRUE(r.Encoded);

            TDibImage stored, upright, small;
            DecodeAt(path, 8, stored);
            OrientDib(stored, upright, turned ? 8 : 1);
            const TTargetSize t =
                ComputeTargetSize(options.Target, upright.Width(), upright.AbsHeight);
            ResizeToTarget(upright, small, t.TW, t.TH);
            TDibImage plain;
            plain.CopyImage(small, true);
            LittleCms(profile, TYPE_BGR_8, {small.Rows.begin(), small.Rows.end()}, small.Rows,
                      small.Width());
            StampLogo(small, logo, 3, true, 206, 231, 255, 4);
            EXPECT_EQ(Plain(r.Output), Plain(EncodeJpeg(small, options.Quality)));

            std::vector<std::string> expected = {"...image aquired."};
            if (turned) expected.push_back("...turned upright.");
            expected.insert(expected.end(), {"...shrink complete.", "...converted to sRGB.",
                                             "...added logo.", "...Saving JPEG."});
            EXPECT_EQ(lines.All, expected);
            // These profiles are far from sRGB: the conversion changes the picture.
            StampLogo(plain, logo, 3, true, 206, 231, 255, 4);
            EXPECT_NE(Plain(r.Output), Plain(EncodeJpeg(plain, options.Quality)));
        }
    }
}

// A CMYK photo with its print profile (an Adobe file: inverted samples): each
// decoded line of raw CMYK goes through LittleCMS at full size, and the true
// colours are shrunk; without --to-srgb the reader's own approximation is kept.
TEST_F(PhotoRun, CmykPhotoConvertedFromTheDecodersSamples)
{
    const Bytes profile = photo::CmykProfile();
    const Bytes cmyk = MakeJpeg(160, 120, TSource::Cmyk, false, 95);
    // Our splice needs a JFIF stream; the CMYK file has an Adobe segment
    // instead, so the profile's chunks go in right after its SOI.
    Bytes file = {0xFF, 0xD8};
    const size_t chunks = (profile.size() + MaxIccChunkBytes - 1) / MaxIccChunkBytes;
    for (size_t k = 0; k < chunks; ++k) {
        const size_t from = k * MaxIccChunkBytes;
        const size_t size = std::min(MaxIccChunkBytes, profile.size() - from);
        const size_t length = 2 + 14 + size;
        file.insert(file.end(), {0xFF, 0xE2, uint8_t(length >> 8), uint8_t(length)});
        for (const char c : std::string("ICC_PROFILE")) file.push_back(uint8_t(c));
        file.insert(file.end(), {0, uint8_t(k + 1), uint8_t(chunks)});
        file.insert(file.end(), profile.begin() + std::ptrdiff_t(from),
                    profile.begin() + std::ptrdiff_t(from + size));
    }
    file.insert(file.end(), cmyk.begin() + 2, cmyk.end());
    const std::string path = tmp / "cmyk.jpg";
    WriteBytes(path, file);
    const TJpegMetadata read = ReadJpegMetadata(file.data(), file.size());
    ASSERT_EQ(read.Icc, profile);
    ASSERT_TRUE(read.Adobe);

    options.Logo = nullptr;
    options.Target = TTargetRule{0, 40, 0};
    int32_t w = 0, h = 0;
    const Bytes samples = CmykSamples(file, w, h);
    TDibImage full, small;
    full.Allocate(w, h, 24);
    std::vector<const uint8_t*> rows;
    std::vector<uint8_t*> out;
    for (int32_t y = 0; y < h; ++y) {
        rows.push_back(&samples[size_t(y) * size_t(w) * 4]);
        out.push_back(full.Rows8(h - 1 - y));
    }
    LittleCms(profile, TYPE_CMYK_8_REV, rows, out, w);
    ResizeToTarget(full, small, 40, 30);

    options.ToSrgb = true;
    TLines lines;
    const TPictureResult converted = RunPicture(path, "p.jpg", MakeStepList(options), lines);
    EXPECT_EQ(Plain(converted.Output), Plain(EncodeJpeg(small, options.Quality)));
    EXPECT_EQ(lines.All, (std::vector<std::string>{"...image aquired.", "...shrink complete.",
                                                   "...converted to sRGB.", "...Saving JPEG."}));

    options.ToSrgb = false;
    TLines plainLines;
    const TPictureResult plain = RunPicture(path, "p.jpg", MakeStepList(options), plainLines);
    TDibImage approximated, plainSmall;
    DecodeAt(path, 8, approximated);
    ResizeToTarget(approximated, plainSmall, 40, 30);
    EXPECT_EQ(Plain(plain.Output), Plain(EncodeJpeg(plainSmall, options.Quality)));
}

// The photo options leave a picture they do not concern as the plain run does:
// no EXIF, no profile. A profile LittleCMS cannot use keeps the colours, with a
// note naming the picture.
TEST_F(PhotoRun, PicturesTheOptionsDoNotConcern)
{
    options.Target = TTargetRule{0, 64, 0};
    WritePhotoJpeg(tmp / "bare.jpg", 200, 150, 4);
    TLines plainLines;
    const TPictureResult plain =
        RunPicture(tmp / "bare.jpg", "bare.jpg", MakeStepList(options), plainLines);

    TPictureOptions all = options;
    all.AutoOrient = true;
    all.ToSrgb = true;
    all.Metadata = TMetadataKeep::All;
    all.StripGps = true;
    TLines lines;
    const TPictureResult r = RunPicture(tmp / "bare.jpg", "bare.jpg", MakeStepList(all), lines);
    EXPECT_EQ(Plain(r.Output), Plain(plain.Output));
    EXPECT_EQ(lines.All, plainLines.All);

    // A profile of another colour space than the picture.
    TJpegMetadata meta;
    meta.Icc = photo::CmykProfile();
    TDibImage photo;
    MakePhoto(photo, 200, 150, 4);
    WriteBytes(tmp / "odd.jpg", Plain(SpliceJpegMetadata(EncodeJpeg(photo, 90), meta)));
    TLines oddLines;
    RunPicture(tmp / "odd.jpg", "odd.jpg", MakeStepList(all), oddLines);
    EXPECT_EQ(oddLines.All,
              (std::vector<std::string>{
                  "...image aquired.", "...shrink complete.",
                  "E:Note: colours of image (odd.jpg) left as they are: colour profile of another "
                  "colour space than the picture.",
                  "...added logo.", "...Saving JPEG."}));
}
