// What the photo options cost a picture through the picture pipeline (decode
// into the line shrink, encode; the batch's road without the logo and the file
// writing), a 12-megapixel photo to 640 wide: a portrait stored on its side with
// orientation 6 under --auto-orient (shrunk as stored to 853 x 640, then turned)
// beside the same portrait stored upright, and a landscape tagged Adobe RGB
// under --to-srgb (converted at 640 x 480) beside its plain run. The targets: at
// most 1.05 x and 1.10 x. Then the
// parts on their own: reading, editing and splicing a camera's metadata, turning
// a 640 x 480 result, converting one, and a CMYK photo's conversion per
// megapixel (it has to run on the decoder's lines, before the shrink).
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <unistd.h>

#include <cstring>
#include <exiv2/exiv2.hpp>
#include <memory>
#include <string>
#include <vector>

#include "../tests/PhotoFixtures.h"
#include "BenchUtil.h"
#include "codec/JpegMarkers.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"
#include "codec/PhotoMetadata.h"
#include "image/DibOrient.h"
#include "image/Resample.h"
#include "image/SrgbTransform.h"
#include "io/FileSystem.h"
#include "pipeline/PictureRun.h"
#include "steps/StepList.h"

namespace {

constexpr int32_t W = 4000, H = 3000, TW = 640, TH = 480;

std::vector<uint8_t> AdobeRgbProfile();

// A TIFF structure with IFD0 holding Orientation alone (little-endian).
std::vector<uint8_t> OrientationExif(uint8_t orientation)
{
    return {'I', 'I', 42, 0, 8, 0,           0, 0, 1, 0, 0x12, 0x01, 3,
            0,   1,   0,  0, 0, orientation, 0, 0, 0, 0, 0,    0,    0};
}

void Write(const std::string& path, const TFileBytes& bytes)
{
    WriteFileReplacing(path, bytes.data(), bytes.size());
}

// The photo as files in a folder of its own: the landscape with orientation 1
// and tagged Adobe RGB; a portrait of the same pixels turned, stored upright
// (orientation 1) and stored on its side as a camera stores it (orientation 6).
struct TPhotoFiles {
    std::string Upright, Tagged, Portrait, Turned;
};

const TPhotoFiles& PhotoFiles()
{
    static const TPhotoFiles files = [] {
        const std::vector<uint8_t> rgb = bench::PhotoRgb(W, H, 3);
        const std::vector<uint8_t> jpeg = MakeJpegFromRows(rgb.data(), W, H, JCS_RGB, 3, 92);
        const TFileBytes plain(jpeg.begin(), jpeg.end());
        char dir[] = "/tmp/quorvia-photo-bench-XXXXXX";
        if (!mkdtemp(dir)) throw std::runtime_error("no temporary folder");
        TPhotoFiles f{std::string(dir) + "/upright.jpg", std::string(dir) + "/tagged.jpg",
                      std::string(dir) + "/portrait.jpg", std::string(dir) + "/turned.jpg"};
        TJpegMetadata meta;
        meta.Exif = OrientationExif(1);
        Write(f.Upright, SpliceJpegMetadata(plain, meta));
        // The W x H pixels are the portrait stored on its side: upright, the
        // stored bottom line is its left column (orientation 6).
        std::vector<uint8_t> portrait(rgb.size());
        for (int32_t y = 0; y < W; ++y)
            for (int32_t x = 0; x < H; ++x)
                std::memcpy(&portrait[(size_t(y) * H + x) * 3],
                            &rgb[(size_t(H - 1 - x) * W + y) * 3], 3);
        const std::vector<uint8_t> upright =
            MakeJpegFromRows(portrait.data(), H, W, JCS_RGB, 3, 92);
        Write(f.Portrait, SpliceJpegMetadata(TFileBytes(upright.begin(), upright.end()), meta));
        meta.Exif = OrientationExif(6);
        Write(f.Turned, SpliceJpegMetadata(plain, meta));
        meta = TJpegMetadata();
        meta.Icc = AdobeRgbProfile();
        Write(f.Tagged, SpliceJpegMetadata(plain, meta));
        return f;
    }();
    return files;
}

class TNoLines : public TReportLines {
public:
    void print1(const std::string&) override {}
    void print2(const std::string&) override {}
};

// One picture through the pipeline: 0 the plain run of the landscape; 10
// --to-srgb on it tagged Adobe RGB; 1 --auto-orient on the portrait stored
// upright; 6 --auto-orient on the portrait stored on its side.
void BM_Picture12MpTo640(benchmark::State& state)
{
    const TPhotoFiles& f = PhotoFiles();
    TPictureOptions o;
    o.Target = TTargetRule{0, TW, 0};
    o.Quality = 85;
    const int64_t which = state.range(0);
    o.AutoOrient = which == 1 || which == 6;
    o.ToSrgb = which == 10;
    const std::string path = which == 1    ? f.Portrait
                             : which == 6  ? f.Turned
                             : which == 10 ? f.Tagged
                                           : f.Upright;
    const TStepList steps = MakeStepList(o);
    TNoLines lines;
    for (auto _ : state) {
        const TPictureResult r = RunPicture(path, "p.jpg", steps, lines);
        if (!r.Encoded) state.SkipWithError("the picture was not encoded");
        benchmark::DoNotOptimize(r.Output.data());
    }
}
BENCHMARK(BM_Picture12MpTo640)
    ->Arg(0)
    ->Arg(1)
    ->Arg(6)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

// A camera's metadata: some 40 EXIF tags with GPS and a 160 x 120 thumbnail, an
// XMP packet of rights and GPS, IPTC keywords, a comment, an RGB profile.
TJpegMetadata CameraMetadata()
{
    Exiv2::ExifData exif;
    const char* texts[][2] = {
        {"Exif.Image.Make", "Camera"},
        {"Exif.Image.Model", "X 100"},
        {"Exif.Image.Software", "Firmware 1.02"},
        {"Exif.Image.DateTime", "2024:05:01 06:10:00"},
        {"Exif.Image.Artist", "Ann Example"},
        {"Exif.Image.Copyright", "(c) 2024 Ann Example"},
        {"Exif.Image.ImageDescription", "Summit at dawn"},
        {"Exif.Photo.DateTimeOriginal", "2024:05:01 06:10:00"},
        {"Exif.Photo.DateTimeDigitized", "2024:05:01 06:10:00"},
        {"Exif.Photo.LensModel", "24-70mm F2.8"},
        {"Exif.Photo.BodySerialNumber", "123456789"},
        {"Exif.Photo.ExposureTime", "1/250"},
        {"Exif.Photo.FNumber", "8/1"},
        {"Exif.Photo.FocalLength", "35/1"},
        {"Exif.Photo.ExposureBiasValue", "0/3"},
        {"Exif.Photo.ApertureValue", "6/1"},
        {"Exif.Photo.ShutterSpeedValue", "8/1"},
        {"Exif.GPSInfo.GPSLatitudeRef", "N"},
        {"Exif.GPSInfo.GPSLatitude", "48/1 30/1 0/1"},
        {"Exif.GPSInfo.GPSLongitudeRef", "E"},
        {"Exif.GPSInfo.GPSLongitude", "9/1 6/1 0/1"},
        {"Exif.GPSInfo.GPSAltitude", "500/1"},
        {"Exif.GPSInfo.GPSTimeStamp", "6/1 10/1 0/1"},
        {"Exif.GPSInfo.GPSDateStamp", "2024:05:01"},
    };
    for (const auto& t : texts) exif[t[0]] = t[1];
    const char* shorts[] = {
        "Exif.Image.Orientation",  "Exif.Photo.ISOSpeedRatings", "Exif.Photo.ExposureProgram",
        "Exif.Photo.MeteringMode", "Exif.Photo.Flash",           "Exif.Photo.ColorSpace",
        "Exif.Photo.WhiteBalance", "Exif.Photo.ExposureMode",    "Exif.Photo.SceneCaptureType",
        "Exif.Photo.Contrast",     "Exif.Photo.Saturation",      "Exif.Photo.Sharpness"};
    for (const char* key : shorts) exif[key] = uint16_t(1);
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Photo.PixelXDimension"] = uint32_t(W);
    exif["Exif.Photo.PixelYDimension"] = uint32_t(H);
    const std::vector<uint8_t> thumbRgb = bench::PhotoRgb(160, 120, 5);
    const std::vector<uint8_t> thumb = MakeJpegFromRows(thumbRgb.data(), 160, 120, JCS_RGB, 3, 80);
    Exiv2::ExifThumb(exif).setJpegThumbnail(thumb.data(), long(thumb.size()));

    Exiv2::XmpData xmp;
    xmp["Xmp.dc.rights"] = "lang=x-default All rights reserved";
    xmp["Xmp.dc.creator"] = "Ann Example";
    xmp["Xmp.tiff.Orientation"] = "6";
    xmp["Xmp.exif.PixelXDimension"] = "4000";
    xmp["Xmp.exif.PixelYDimension"] = "3000";
    xmp["Xmp.exif.GPSLatitude"] = "48,30.0N";
    xmp["Xmp.exif.GPSLongitude"] = "9,6.0E";
    xmp["Xmp.xmp.CreatorTool"] = "Firmware 1.02";
    Exiv2::IptcData iptc;
    iptc["Iptc.Application2.Keywords"] = "alps";
    iptc["Iptc.Application2.Byline"] = "Ann Example";

    TJpegMetadata m;
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::bigEndian, exif);
    m.Exif.assign(blob.begin(), blob.end());
    std::string packet;
    Exiv2::XmpParser::encode(packet, xmp);
    m.Xmp.assign(packet.begin(), packet.end());
    const Exiv2::DataBuf resources = Exiv2::Photoshop::setIptcIrb(nullptr, 0, iptc);
    m.Iptc.assign(resources.pData_, resources.pData_ + resources.size_);
    m.Comments = {{'h', 'i'}};
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(srgb, nullptr, &size);
    m.Icc.resize(size);
    cmsSaveProfileToMem(srgb, m.Icc.data(), &size);
    cmsCloseProfile(srgb);
    return m;
}

struct TTagged {
    TFileBytes Source;  // a camera file: the metadata before a small picture
    TFileBytes Output;  // the encoded 640 x 480 result
};

TTagged& Tagged()
{
    static TTagged t = [] {
        TTagged x;
        const std::vector<uint8_t> rgb = bench::PhotoRgb(TW, TH, 4);
        const std::vector<uint8_t> jpeg = MakeJpegFromRows(rgb.data(), TW, TH, JCS_RGB, 3, 85);
        x.Output = TFileBytes(jpeg.begin(), jpeg.end());
        x.Source = SpliceJpegMetadata(x.Output, CameraMetadata());
        return x;
    }();
    return t;
}

// --metadata all --strip-gps on a turned photo: the segments read from the
// file, EXIF and XMP edited with Exiv2, the output's segments spliced in.
void BM_MetadataAll(benchmark::State& state)
{
    const TTagged& t = Tagged();
    TMetadataEdit edit;
    edit.Keep = TMetadataKeep::All;
    edit.Turned = true;
    edit.Width = TH;
    edit.Height = TW;
    edit.StripGps = state.range(0) != 0;
    for (auto _ : state) {
        const TJpegMetadata source = ReadJpegMetadata(t.Source.data(), t.Source.size());
        const TMetadataResult result = EditPhotoMetadata(source, edit);
        benchmark::DoNotOptimize(SpliceJpegMetadata(t.Output, result.Output));
    }
    state.counters["exif_bytes"] =
        double(ReadJpegMetadata(t.Source.data(), t.Source.size()).Exif.size());
}
BENCHMARK(BM_MetadataAll)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// --metadata icc: the segments read and the profile spliced in, no Exiv2.
void BM_MetadataIcc(benchmark::State& state)
{
    const TTagged& t = Tagged();
    TMetadataEdit edit;
    edit.Keep = TMetadataKeep::Icc;
    for (auto _ : state) {
        const TJpegMetadata source = ReadJpegMetadata(t.Source.data(), t.Source.size());
        benchmark::DoNotOptimize(
            SpliceJpegMetadata(t.Output, EditPhotoMetadata(source, edit).Output));
    }
}
BENCHMARK(BM_MetadataIcc)->Unit(benchmark::kMicrosecond);

void BM_Turn640x480(benchmark::State& state)
{
    TDibImage small, upright;
    small.Allocate(TW, TH, 24);
    const std::vector<uint8_t> rgb = bench::PhotoRgb(TW, TH, 6);
    for (int32_t y = 0; y < TH; ++y)
        std::memcpy(small.Rows8(y), &rgb[size_t(y) * TW * 3], size_t(TW) * 3);
    for (auto _ : state) {
        OrientDib(small, upright, int32_t(state.range(0)));
        benchmark::DoNotOptimize(upright.Bits);
    }
}
BENCHMARK(BM_Turn640x480)->Arg(1)->Arg(3)->Arg(6)->Arg(8)->Unit(benchmark::kMicrosecond);

// Adobe RGB (1998) as Adobe defines it: D65 white, its primaries, gamma 563/256.
std::vector<uint8_t> AdobeRgbProfile()
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    return bytes;
}

void BM_ToSrgb640x427(benchmark::State& state)
{
    std::string problem;
    const auto transform = SrgbTransformFor(AdobeRgbProfile(), TProfilePixels::Rgb, false, problem);
    TDibImage small;
    small.Allocate(640, 427, 24);
    const std::vector<uint8_t> rgb = bench::PhotoRgb(640, 427, 7);
    for (int32_t y = 0; y < 427; ++y)
        std::memcpy(small.Rows8(y), &rgb[size_t(y) * 640 * 3], 640 * 3);
    for (auto _ : state) {
        transform->ConvertImage(small);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ToSrgb640x427)->Unit(benchmark::kMicrosecond);

// Once per profile new to a batch: LittleCMS builds the transform.
void BM_MakeTransform(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = AdobeRgbProfile();
    for (auto _ : state) {
        cmsHPROFILE in = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGR_8, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL,
                                             cmsFLAGS_NOCACHE);
        benchmark::DoNotOptimize(t);
        cmsDeleteTransform(t);
        cmsCloseProfile(in);
        cmsCloseProfile(srgb);
    }
}
BENCHMARK(BM_MakeTransform)->Unit(benchmark::kMicrosecond);

// A CMYK print profile of the usual kind (a 17-point table), and a megapixel of
// the decoder's inverted CMYK samples through it.
void BM_CmykToSrgbPerMegapixel(benchmark::State& state)
{
    // A table of 17 points a side, as print profiles have.
    const std::vector<uint8_t> profile = photo::CmykProfile(17);

    std::string problem;
    const auto transform = SrgbTransformFor(profile, TProfilePixels::Cmyk, true, problem);
    if (!transform) {
        state.SkipWithError(problem.c_str());
        return;
    }
    constexpr int32_t LineWidth = 1000, Lines = 1000;
    std::vector<uint8_t> cmyk(size_t(LineWidth) * 4);
    for (size_t k = 0; k < cmyk.size(); ++k) cmyk[k] = uint8_t(k * 37 + k / 4);
    std::vector<TPixel24> out(LineWidth);
    for (auto _ : state) {
        for (int32_t y = 0; y < Lines; ++y)
            transform->ConvertCmykLine(cmyk.data(), out.data(), LineWidth);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CmykToSrgbPerMegapixel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
