// Conversion to sRGB: photos tagged Adobe RGB and ProPhoto RGB (colord's
// profiles), grey and CMYK photos, each against a LittleCMS transform made here
// directly and against LittleCMS's own jpgicc on the same file; refusals, the
// shared transforms, and use from several threads at once.
#include "image/SrgbTransform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "JpegMaker.h"
#include "PhotoFixtures.h"
#include "TestUtil.h"
#include "codec/JpegMarkers.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A direct LittleCMS transform from the profile to its built-in sRGB, as the
// conversion is documented: perceptual intent, no other flags.
std::vector<uint8_t> Direct(const Bytes& profile, cmsUInt32Number inputType, const uint8_t* in,
                            size_t pixels, cmsUInt32Number outputType = TYPE_BGR_8)
{
    cmsHPROFILE source = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(source, inputType, srgb, outputType, INTENT_PERCEPTUAL, 0);
    std::vector<uint8_t> out(pixels * 3);
    if (t) cmsDoTransform(t, in, out.data(), cmsUInt32Number(pixels));
    if (t) cmsDeleteTransform(t);
    cmsCloseProfile(source);
    cmsCloseProfile(srgb);
    return out;
}

// The picture's pixels, top line first, as blue, green, red bytes.
std::vector<uint8_t> Pixels(const TDibImage& image)
{
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < image.AbsHeight; ++y) {
        const uint8_t* row =
            reinterpret_cast<const uint8_t*>(image.Rows24(image.AbsHeight - 1 - y));
        out.insert(out.end(), row, row + size_t(image.Width()) * 3);
    }
    return out;
}

struct TDifference {
    double Mean = 0;
    int Worst = 0;
};

TDifference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    TDifference d;
    if (a.size() != b.size() || a.empty()) return {1e9, 1 << 30};
    int64_t total = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        const int e = std::abs(int(a[k]) - int(b[k]));
        total += e;
        d.Worst = std::max(d.Worst, e);
    }
    d.Mean = double(total) / double(a.size());
    return d;
}

// The four samples per pixel that libjpeg gives for a CMYK file, top line first.
std::vector<uint8_t> CmykSamples(const Bytes& file, int& w, int& h)
{
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_CMYK;
    d.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d);
    w = int(d.output_width);
    h = int(d.output_height);
    std::vector<uint8_t> samples(size_t(w) * h * 4);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &samples[size_t(d.output_scanline) * w * 4];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return samples;
}

std::shared_ptr<const TSrgbTransform> For(const Bytes& profile, TProfilePixels pixels,
                                          bool adobe = false)
{
    std::string problem;
    auto t = SrgbTransformFor(profile, pixels, adobe, problem);
    EXPECT_TRUE(t) << problem;
    EXPECT_EQ(problem, "");
    return t;
}

}  // namespace

// A photo tagged with a wide-gamut profile: our conversion of its decoded
// pixels is exactly LittleCMS's, and the same as jpgicc's conversion of the
// file, up to jpgicc's encode of its result.
TEST(SrgbTransform, WideGamutPhotosAsLittleCmsConvertsThem)
{
    ASSERT_TRUE(HaveTool("jpgicc")) << "jpgicc is installed by scripts/deps.sh";
    TTempDir dir;
    for (const char* name : {"AdobeRGB1998.icc", "ProPhotoRGB.icc"}) {
        const Bytes profile = ReadBytes(photo::ColordProfile(name));
        TDibImage photo;
        MakePhoto(photo, 120, 80, 7);
        TJpegMetadata meta;
        meta.Icc = profile;
        const std::string in = dir / "tagged.jpg", out = dir / "jpgicc.jpg";
        WriteBytes(in, Plain(SpliceJpegMetadata(EncodeJpeg(photo, 95), meta)));

        const auto decoded = DecodeJpeg(LoadJpegFile(in));
        const std::vector<uint8_t> before = Pixels(*decoded);
        For(profile, TProfilePixels::Rgb)->ConvertImage(*decoded);
        const std::vector<uint8_t> ours = Pixels(*decoded);

        EXPECT_EQ(ours, Direct(profile, TYPE_BGR_8, before.data(), before.size() / 3)) << name;
        // The conversion does something: these profiles are far from sRGB.
        EXPECT_GT(Compare(ours, before).Mean, 4.0) << name;

        ASSERT_EQ(RunCommand("jpgicc -q100 " + in + " " + out + " >/dev/null 2>&1"), 0);
        const TDifference d = Compare(ours, Pixels(*DecodeJpeg(LoadJpegFile(out))));
        // jpgicc encodes at quality 100: a level or two here and there.
        EXPECT_LT(d.Mean, 0.5) << name;
        EXPECT_LE(d.Worst, 4) << name;
    }
}

// Grey pixels (three equal channels, as the decoder gives them) through a grey
// profile: the grey value of each pixel converted as LittleCMS converts grey.
TEST(SrgbTransform, GreyPhoto)
{
    const Bytes profile = photo::GreyProfile();
    const auto decoded = DecodeJpeg(JpegFromMemory(MakeJpeg(70, 50, TSource::Grey, false)));
    const std::vector<uint8_t> before = Pixels(*decoded);
    std::vector<uint8_t> grey;
    for (size_t k = 0; k < before.size(); k += 3) grey.push_back(before[k]);

    For(profile, TProfilePixels::Grey)->ConvertImage(*decoded);
    const std::vector<uint8_t> ours = Pixels(*decoded);
    EXPECT_EQ(ours, Direct(profile, TYPE_GRAY_8, grey.data(), grey.size()));
    EXPECT_GT(Compare(ours, before).Mean, 2.0);  // gamma 1.8 is not sRGB's curve
}

// A CMYK photo with its print profile. Photoshop's files (an Adobe segment)
// hold inverted samples, 255 for no ink; others plain ones. Our conversion of
// libjpeg's samples is exactly LittleCMS's of the same samples, and the same as
// jpgicc's conversion of the file, up to jpgicc's encode.
TEST(SrgbTransform, CmykPhoto)
{
    ASSERT_TRUE(HaveTool("jpgicc")) << "jpgicc is installed by scripts/deps.sh";
    ASSERT_TRUE(HaveTool("exiftool")) << "exiftool is installed by scripts/deps.sh";
    const Bytes profile = photo::CmykProfile();
    TTempDir dir;
    const std::string profilePath = dir / "cmyk.icc", in = dir / "cmyk.jpg", out = dir / "rgb.jpg";
    WriteBytes(profilePath, profile);
    WriteBytes(in, MakeJpeg(64, 48, TSource::Cmyk, false, 95));
    photo::WriteTags(in, "'-ICC_Profile<=" + profilePath + "'");
    const Bytes file = ReadBytes(in);
    const TJpegMetadata meta = ReadJpegMetadata(file.data(), file.size());
    ASSERT_TRUE(meta.Adobe);
    ASSERT_EQ(meta.Icc, profile);

    int w = 0, h = 0;
    const std::vector<uint8_t> samples = CmykSamples(file, w, h);
    std::vector<uint8_t> ours(size_t(w) * h * 3);
    const auto adobe = For(profile, TProfilePixels::Cmyk, meta.Adobe);
    for (int y = 0; y < h; ++y)
        adobe->ConvertCmykLine(&samples[size_t(y) * w * 4],
                               reinterpret_cast<TPixel24*>(&ours[size_t(y) * w * 3]), w);
    EXPECT_EQ(ours, Direct(profile, TYPE_CMYK_8_REV, samples.data(), size_t(w) * h));

    ASSERT_EQ(RunCommand("jpgicc -q100 " + in + " " + out + " >/dev/null 2>&1"), 0);
    const TDifference d = Compare(ours, Pixels(*DecodeJpeg(LoadJpegFile(out))));
    EXPECT_LT(d.Mean, 0.5);
    EXPECT_LE(d.Worst, 4);

    // Plain samples: the same profile, without the inversion.
    std::vector<uint8_t> plain(size_t(w) * 3);
    For(profile, TProfilePixels::Cmyk, false)
        ->ConvertCmykLine(samples.data(), reinterpret_cast<TPixel24*>(plain.data()), w);
    EXPECT_EQ(plain, Direct(profile, TYPE_CMYK_8, samples.data(), size_t(w)));
    EXPECT_NE(plain,
              std::vector<uint8_t>(ours.begin(), ours.begin() + std::ptrdiff_t(plain.size())));
}

// Profiles that do not fit, or cannot be read, give no transform and a reason.
TEST(SrgbTransform, Refusals)
{
    const Bytes rgb = ReadBytes(photo::ColordProfile("AdobeRGB1998.icc"));
    Bytes cut(rgb.begin(), rgb.begin() + 200);
    struct TCase {
        const char* Name;
        Bytes Profile;
        TProfilePixels Pixels;
        const char* Problem;
    };
    const char* unreadable = "unreadable colour profile";
    const char* other = "colour profile of another colour space than the picture";
    const TCase cases[] = {
        {"empty", {}, TProfilePixels::Rgb, unreadable},
        {"text", Bytes(300, 'x'), TProfilePixels::Rgb, unreadable},
        {"cut", cut, TProfilePixels::Rgb, unreadable},
        {"RGB profile, grey picture", rgb, TProfilePixels::Grey, other},
        {"RGB profile, CMYK picture", rgb, TProfilePixels::Cmyk, other},
        {"grey profile, RGB picture", photo::GreyProfile(), TProfilePixels::Rgb, other},
        {"CMYK profile, RGB picture", photo::CmykProfile(), TProfilePixels::Rgb, other},
    };
    for (const TCase& k : cases) {
        std::string problem;
        EXPECT_FALSE(SrgbTransformFor(k.Profile, k.Pixels, false, problem)) << k.Name;
        EXPECT_EQ(problem, k.Problem) << k.Name;
        // Asked again, the same answer (from the cache).
        problem.clear();
        EXPECT_FALSE(SrgbTransformFor(k.Profile, k.Pixels, false, problem)) << k.Name;
        EXPECT_EQ(problem, k.Problem) << k.Name;
    }

    // Lines of the wrong kind are a programming error.
    const auto rgbTransform = For(rgb, TProfilePixels::Rgb);
    const auto cmykTransform = For(photo::CmykProfile(), TProfilePixels::Cmyk, true);
    TPixel24 line[4] = {};
    const uint8_t cmyk[16] = {};
    EXPECT_THROW(rgbTransform->ConvertCmykLine(cmyk, line, 4), std::logic_error);
    EXPECT_THROW(cmykTransform->ConvertLine(line, 4), std::logic_error);
    TDibImage grey;
    grey.Allocate(2, 2, 8);
    EXPECT_THROW(rgbTransform->ConvertImage(grey), std::invalid_argument);
}

// One transform per profile and kind of pixels while it is in use; the last
// eight profiles are kept.
TEST(SrgbTransform, SharedPerProfile)
{
    const Bytes adobe = ReadBytes(photo::ColordProfile("AdobeRGB1998.icc"));
    const Bytes cmyk = photo::CmykProfile();
    const auto first = For(adobe, TProfilePixels::Rgb);
    EXPECT_EQ(For(adobe, TProfilePixels::Rgb), first);
    EXPECT_EQ(For(adobe, TProfilePixels::Rgb, true), first);  // the Adobe flag is for CMYK only
    const auto inverted = For(cmyk, TProfilePixels::Cmyk, true);
    EXPECT_EQ(For(cmyk, TProfilePixels::Cmyk, true), inverted);
    EXPECT_NE(For(cmyk, TProfilePixels::Cmyk, false), inverted);

    // Eight other profiles later, the first is made anew.
    const char* others[] = {"AppleRGB.icc", "BestRGB.icc", "BetaRGB.icc",  "BruceRGB.icc",
                            "CIE-RGB.icc",  "DonRGB4.icc", "NTSC-RGB.icc", "PAL-RGB.icc"};
    for (const char* name : others) For(ReadBytes(photo::ColordProfile(name)), TProfilePixels::Rgb);
    const auto again = For(adobe, TProfilePixels::Rgb);
    EXPECT_NE(again, first);
    // The first is still whole for whoever holds it.
    TPixel24 a[1] = {MakePixel24(10, 200, 30)}, b[1] = {MakePixel24(10, 200, 30)};
    first->ConvertLine(a, 1);
    again->ConvertLine(b, 1);
    EXPECT_EQ(a[0], b[0]);
}

// One transform converts lines in several threads at once, as it does when
// pictures of one camera are worked on side by side.
TEST(SrgbTransform, SideBySide)
{
    const auto t = For(ReadBytes(photo::ColordProfile("ProPhotoRGB.icc")), TProfilePixels::Rgb);
    TDibImage photo;
    MakePhoto(photo, 256, 64, 2);
    TDibImage expected;
    expected.CopyImage(photo, true);
    t->ConvertImage(expected);
    const std::vector<uint8_t> want = Pixels(expected);

    std::vector<int> differing(4, 0);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < differing.size(); ++k)
        threads.emplace_back([&, k] {
            for (int round = 0; round < 20; ++round) {
                TDibImage mine;
                mine.CopyImage(photo, true);
                t->ConvertImage(mine);
                if (Pixels(mine) != want) ++differing[k];
            }
        });
    for (std::thread& th : threads) th.join();
    for (const int d : differing) EXPECT_EQ(d, 0);
}
