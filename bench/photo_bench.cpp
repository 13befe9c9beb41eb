// What the photo options add to a picture, beside the plain road of a
// 12-megapixel photo to 640 wide (decode into the line shrink, encode; the
// batch's road without the logo and the file): reading, editing and splicing a
// camera's metadata, turning the 640 x 480 result upright, and converting a
// 640 x 427 result from Adobe RGB to sRGB. The targets: --auto-orient on an
// orientation 6 photo at most 1.05 x the plain road, --to-srgb at most 1.10 x.
// A CMYK photo's conversion is timed per megapixel as well: it has to run on the
// decoder's lines, before the shrink.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstring>
#include <exiv2/exiv2.hpp>
#include <memory>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "codec/JpegMarkers.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"
#include "codec/PhotoMetadata.h"
#include "image/DibOrient.h"
#include "image/Resample.h"
#include "image/SrgbTransform.h"

namespace {

constexpr int32_t W = 4000, H = 3000, TW = 640, TH = 480;

// Decoded lines straight into the shrink, as the batch feeds it.
class TShrinkSink : public TJpegLineSink {
public:
    explicit TShrinkSink(TDibImage& result) : result_(result) {}
    void Begin(int32_t w, int32_t h) override
    {
        shrink_ = std::make_unique<TLineShrink>(w, h, result_);
    }
    TPixel24* LineBuffer(int32_t) override { return line_.data(); }
    void LineDone(int32_t y) override { shrink_->AddLine(y, line_.data()); }
    std::vector<TPixel24> line_ = std::vector<TPixel24>(W);

private:
    TDibImage& result_;
    std::unique_ptr<TLineShrink> shrink_;
};

const TJpegPicture& Photo12Mp()
{
    static const TJpegPicture picture = [] {
        const std::vector<uint8_t> rgb = bench::PhotoRgb(W, H, 3);
        return JpegFromMemory(bench::EncodeRows(rgb.data(), W, H, JCS_RGB, 3, 92));
    }();
    return picture;
}

void BM_PlainRoad12MpTo640(benchmark::State& state)
{
    const TJpegPicture& picture = Photo12Mp();
    TDibImage result;
    for (auto _ : state) {
        result.Allocate(TW, TH, 24);
        TShrinkSink sink(result);
        DecodeJpegLines(picture, 8, sink);
        benchmark::DoNotOptimize(EncodeJpeg(result, 85));
    }
}
BENCHMARK(BM_PlainRoad12MpTo640)->Unit(benchmark::kMillisecond)->MinTime(2);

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
    const std::vector<uint8_t> thumb = bench::EncodeRows(thumbRgb.data(), 160, 120, JCS_RGB, 3, 80);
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
        const std::vector<uint8_t> jpeg = bench::EncodeRows(rgb.data(), TW, TH, JCS_RGB, 3, 85);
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
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab =
        cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 4.3);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    cmsPipeline* pipe = cmsPipelineAlloc(nullptr, 4, 3);
    cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 17, 4, 3, nullptr);
    cmsStageSampleCLut16bit(
        clut,
        [](const cmsUInt16Number In[], cmsUInt16Number Out[], void* Cargo) -> cmsInt32Number {
            const double k = In[3] / 65535.0;
            double rgb[3];
            for (int c = 0; c < 3; ++c) rgb[c] = (1 - In[c] / 65535.0) * (1 - k);
            cmsCIELab v;
            cmsDoTransform(static_cast<cmsHTRANSFORM>(Cargo), rgb, &v, 1);
            cmsFloat2LabEncoded(Out, &v);
            return TRUE;
        },
        toLab, 0);
    cmsPipelineInsertStage(pipe, cmsAT_END, clut);
    cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(p, cmsSigAToB0Tag, pipe);
    cmsPipelineFree(pipe);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    std::vector<uint8_t> profile(size);
    cmsSaveProfileToMem(p, profile.data(), &size);
    cmsCloseProfile(p);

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
