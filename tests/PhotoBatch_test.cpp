// The photo options in whole runs on real camera-like files that exiftool writes
// and reads: every EXIF orientation comes out upright, landscape and portrait;
// --metadata keeps the profile byte for byte, or EXIF, XMP, IPTC and comments
// brought up to date; --strip-gps leaves no GPS; a picture whose metadata cannot
// be read is saved without it, with one note; the files and lines are the same
// for every --jobs; and a run without the options writes no metadata at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "BatchFixture.h"
#include "PhotoFixtures.h"
#include "base/TextTools.h"
#include "codec/JpegMarkers.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"
#include "io/FileSystem.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct PhotoBatch : TBatchFixture {
    void SetUp() override
    {
        TBatchFixture::SetUp();
        ASSERT_TRUE(HaveTool("exiftool")) << "exiftool is installed by scripts/deps.sh";
        s.LogoPath = "";
        s.QualityIndex = 2;  // 90
    }

    std::string Out(const std::string& name) const { return dst + "/" + name; }

    // The tags of a file that belong to a group whose name holds What.
    static std::vector<std::string> TagsOf(const std::map<std::string, std::string>& tags,
                                           const std::string& what)
    {
        std::vector<std::string> found;
        for (const auto& [name, value] : tags)
            if (name.find(what) != std::string::npos) found.push_back(name + "=" + value);
        return found;
    }
};

double MeanDifference(const TDibImage& a, const TDibImage& b, int& worst)
{
    int64_t total = 0;
    worst = 0;
    for (int32_t y = 0; y < a.AbsHeight; ++y)
        for (int32_t x = 0; x < a.Width(); ++x) {
            const TPixel24 p = PictureAt(a, x, y), q = PictureAt(b, x, y);
            for (const int d : {p.Red - q.Red, p.Green - q.Green, p.Blue - q.Blue}) {
                total += std::abs(d);
                worst = std::max(worst, std::abs(d));
            }
        }
    return double(total) / (3.0 * a.Width() * a.AbsHeight);
}

}  // namespace

// An upright photo, landscape and portrait, stored as a camera stores it for
// each orientation (jpegtran turns the JPEG losslessly the other way) and tagged
// by exiftool in both byte orders: with --auto-orient every one comes out at the
// upright size and looks like the upright photo, up to the decoder's rounding.
TEST_F(PhotoBatch, EveryOrientationComesOutUpright)
{
    ASSERT_TRUE(HaveTool("jpegtran")) << "jpegtran is installed by scripts/deps.sh";
    // What jpegtran does to the upright picture to store it with each tag.
    const char* store[9] = {"",
                            "",
                            "-flip horizontal",
                            "-rotate 180",
                            "-flip vertical",
                            "-transpose",
                            "-rotate 270",
                            "-transverse",
                            "-rotate 90"};
    for (const auto& [w, h] : {std::pair{96, 64}, std::pair{64, 96}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        TTempDir work;
        // Four flat quadrants, each its own colour, with a soft gradient.
        TDibImage upright;
        upright.Allocate(w, h, 24);
        FillPicture(upright, [w = w, h = h](int32_t x, int32_t y) {
            const int q = (x >= w / 2) + 2 * (y >= h / 2);
            const uint8_t base[4][3] = {
                {200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {220, 220, 60}};
            return MakePixel24(uint8_t(base[q][0] + x / 8), uint8_t(base[q][1] + y / 8),
                               base[q][2]);
        });
        const std::string uprightPath = work / "upright.jpg";
        WriteBytes(uprightPath, Plain(EncodeJpeg(upright, 95)));
        const auto expected = DecodeJpeg(LoadJpegFile(uprightPath));

        RunCommand("rm -rf " + photo::Quote(src) + "/* " + photo::Quote(dst));
        std::vector<photo::TTagJob> jobs;
        for (int32_t o = 1; o <= 8; ++o)
            for (const std::string order : {"II", "MM"}) {
                const std::string name = "o" + std::to_string(o) + order + ".jpg";
                ASSERT_EQ(RunCommand(std::string("jpegtran -perfect -copy none ") + store[o] +
                                     " -outfile " + src + "/" + name + " " + uprightPath),
                          0);
                jobs.push_back({src + "/" + name,
                                {"-ExifByteOrder=" + order, "-Orientation=" + std::to_string(o),
                                 "-Make=Camera"}});
            }
        photo::WriteTagsAll(jobs);

        s.AutoOrient = true;
        s.WidthText = std::to_string(w);  // the upright width: a copy
        Run();
        ASSERT_TRUE(rec.Errors.empty()) << rec.Errors[0];
        for (const photo::TTagJob& job : jobs) {
            const std::string name = job.Path.substr(src.size() + 1);
            SCOPED_TRACE(name);
            const auto out = DecodeJpeg(LoadJpegFile(Out(LowerAscii(name))));  // saved lower-cased
            ASSERT_EQ(out->Width(), w);
            ASSERT_EQ(out->AbsHeight, h);
            int worst = 0;
            // A wrong turn moves a quadrant: about 160 over a quarter of the picture.
            EXPECT_LT(MeanDifference(*out, *expected, worst), 2.0);
            EXPECT_LT(worst, 48);
        }
        // Orientation 1 takes no turn; every other does, and says so.
        EXPECT_EQ(std::count(rec.Progress.begin(), rec.Progress.end(), "...turned upright."), 14);
    }
}

// A camera's photo with everything a photographer cares about: each --metadata
// choice keeps what it says, checked by exiftool.
TEST_F(PhotoBatch, MetadataKeptEditedAndStripped)
{
    const Bytes profile = ReadBytes(photo::ColordProfile("AdobeRGB1998.icc"));
    TDibImage photo;
    MakePhoto(photo, 400, 300, 9);
    TJpegMetadata meta;
    meta.Icc = profile;
    const std::string path = src + "/cam.jpg";
    WriteBytes(path, Plain(SpliceJpegMetadata(EncodeJpeg(photo, 92), meta)));
    // A thumbnail of the picture as stored, for the EXIF to carry.
    TDibImage thumb;
    MakePhoto(thumb, 40, 30, 9);
    WriteBytes(tmp / "thumb.jpg", Plain(EncodeJpeg(thumb, 80)));
    photo::WriteTags(
        path,
        "-Orientation=6 -Make=Camera -Artist='Ann Example' -Copyright='(c) Ann Example' "
        "-ExifImageWidth=400 -ExifImageHeight=300 -GPSLatitude=48.137 -GPSLatitudeRef=N "
        "-GPSLongitude=11.575 -GPSLongitudeRef=E -XMP-dc:Rights='All rights reserved' "
        "-XMP-exif:GPSLatitude=48.137 -XMP-exif:GPSLongitude=11.575 "
        "-XMP-tiff:Orientation=6 -IPTC:Keywords=alps -Comment='shot at dawn' "
        "'-ThumbnailImage<=" +
            tmp / "thumb.jpg" + "'");
    const auto source = photo::AllTags(path);
    ASSERT_EQ(source.at("IFD1:ThumbnailLength").empty(), false);
    ASSERT_FALSE(TagsOf(source, "GPS").empty());

    s.WidthText = "100";
    s.AutoOrient = true;
    s.Metadata = 2;
    Run();
    ASSERT_TRUE(rec.Errors.empty()) << rec.Errors[0];
    const auto all = photo::AllTags(Out("cam.jpg"));
    EXPECT_EQ(all.at("ExifTool:Validate"), "0 0 0");
    EXPECT_EQ(all.at("File:ImageWidth"), "100");
    EXPECT_EQ(all.at("File:ImageHeight"), "133");  // upright: 300 x 400
    EXPECT_EQ(all.at("IFD0:Orientation"), "1");
    EXPECT_EQ(all.at("XMP-tiff:Orientation"), "1");
    EXPECT_EQ(all.at("ExifIFD:ExifImageWidth"), "100");
    EXPECT_EQ(all.at("ExifIFD:ExifImageHeight"), "133");
    EXPECT_EQ(all.at("IFD0:Artist"), "Ann Example");
    EXPECT_EQ(all.at("IFD0:Copyright"), "(c) Ann Example");
    EXPECT_EQ(all.at("XMP-dc:Rights"), "All rights reserved");
    EXPECT_EQ(all.at("IPTC:Keywords"), "alps");
    EXPECT_EQ(all.at("File:Comment"), "shot at dawn");
    EXPECT_EQ(all.count("GPS:GPSLatitude"), 1u);
    EXPECT_EQ(all.count("XMP-exif:GPSLatitude"), 1u);
    EXPECT_TRUE(TagsOf(all, "IFD1").empty()) << TagsOf(all, "IFD1")[0];  // no thumbnail
    EXPECT_EQ(ReadBytes(Out("cam.jpg")).size() > 0, true);
    photo::Exiftool("-b -icc_profile " + photo::Quote(Out("cam.jpg")) + " -w " +
                    photo::Quote(tmp / "%f.icc"));
    EXPECT_EQ(ReadBytes(tmp / "cam.icc"), profile);

    // Before publishing: everything but the positions.
    s.StripGps = true;
    Run();
    const auto stripped = photo::AllTags(Out("cam.jpg"));
    EXPECT_EQ(stripped.at("ExifTool:Validate"), "0 0 0");
    EXPECT_TRUE(TagsOf(stripped, "GPS").empty()) << TagsOf(stripped, "GPS")[0];
    EXPECT_EQ(stripped.at("IFD0:Artist"), "Ann Example");
    EXPECT_EQ(stripped.at("XMP-dc:Rights"), "All rights reserved");
    EXPECT_EQ(stripped.at("IPTC:Keywords"), "alps");

    // The profile alone, byte for byte.
    s.StripGps = false;
    s.Metadata = 1;
    Run();
    const auto icc = photo::AllTags(Out("cam.jpg"));
    EXPECT_TRUE(TagsOf(icc, "IFD0").empty());
    EXPECT_TRUE(TagsOf(icc, "XMP").empty());
    EXPECT_TRUE(TagsOf(icc, "IPTC").empty());
    EXPECT_EQ(icc.count("File:Comment"), 0u);
    RunCommand("rm -f " + photo::Quote(tmp / "cam.icc"));
    photo::Exiftool("-b -icc_profile " + photo::Quote(Out("cam.jpg")) + " -w " +
                    photo::Quote(tmp / "%f.icc"));
    EXPECT_EQ(ReadBytes(tmp / "cam.icc"), profile);

    // Converted to sRGB, the output is untagged: the profile no longer fits.
    s.Metadata = 2;
    s.ToSrgb = true;
    Run();
    const auto converted = photo::AllTags(Out("cam.jpg"));
    EXPECT_TRUE(TagsOf(converted, "ICC").empty()) << TagsOf(converted, "ICC")[0];
    EXPECT_EQ(converted.at("IFD0:Artist"), "Ann Example");

    // Without the options: no metadata, and the very bytes of the same picture
    // stripped of it beforehand.
    s = TJobSettings();
    TBatchFixture::SetUp();
    s.LogoPath = "";
    s.QualityIndex = 2;
    s.WidthText = "100";
    Run();
    const Bytes plainOut = ReadBytes(Out("cam.jpg"));
    const auto plain = photo::AllTags(Out("cam.jpg"));
    EXPECT_TRUE(TagsOf(plain, "IFD0").empty());
    EXPECT_TRUE(TagsOf(plain, "ICC").empty());
    EXPECT_EQ(plain.at("File:ImageHeight"), "75");  // as stored
    ASSERT_EQ(RunCommand("exiftool -q -q -all= -o " + photo::Quote(tmp / "bare.jpg") + " " +
                         photo::Quote(path)),
              0);
    RunCommand("rm -f " + photo::Quote(path));
    RunCommand("mv " + photo::Quote(tmp / "bare.jpg") + " " + photo::Quote(path));
    Run();
    EXPECT_EQ(ReadBytes(Out("cam.jpg")), plainOut);
}

// A profile larger than one segment comes back in the same bytes, chunked again.
TEST_F(PhotoBatch, LargeProfileKeptByteForByte)
{
    const Bytes profile = photo::LargeRgbProfile();
    TDibImage photo;
    MakePhoto(photo, 120, 90, 2);
    TJpegMetadata meta;
    meta.Icc = profile;
    WriteBytes(src + "/big.jpg", Plain(SpliceJpegMetadata(EncodeJpeg(photo, 90), meta)));
    s.Metadata = 1;
    Run();
    ASSERT_TRUE(rec.Errors.empty());
    photo::Exiftool("-b -icc_profile " + photo::Quote(Out("big.jpg")) + " -w " +
                    photo::Quote(tmp / "%f.icc"));
    EXPECT_EQ(ReadBytes(tmp / "big.icc"), profile);
    const Bytes out = ReadBytes(Out("big.jpg"));
    EXPECT_EQ(ReadJpegMetadata(out.data(), out.size()).Icc, profile);
}

// Metadata that cannot be read costs the picture nothing but that metadata: it
// is saved, and the error pane says so in one line naming it.
TEST_F(PhotoBatch, UnreadableMetadataSavedWithoutIt)
{
    TDibImage photo;
    MakePhoto(photo, 120, 90, 3);
    TJpegMetadata meta;
    meta.Exif = {'t', 'h', 'i', 's', ' ', 'i', 's', ' ', 'n', 'o', ' ', 'T', 'I', 'F', 'F'};
    meta.Comments = {{'h', 'i'}};
    WriteBytes(src + "/bad.jpg", Plain(SpliceJpegMetadata(EncodeJpeg(photo, 90), meta)));
    Photo("good.jpg", 120, 90);
    s.Metadata = 2;
    s.AutoOrient = true;
    Run();
    EXPECT_EQ(rec.Errors, (std::vector<std::string>{"Note: metadata of image (bad.jpg): unreadable "
                                                    "EXIF: metadata left out."}));
    const Bytes out = ReadBytes(Out("bad.jpg"));
    const TJpegMetadata kept = ReadJpegMetadata(out.data(), out.size());
    EXPECT_TRUE(kept.Exif.empty());
    EXPECT_TRUE(kept.Comments.empty());
    EXPECT_EQ(DecodeJpeg(JpegFromMemory(out))->Width(), 64);
    EXPECT_TRUE(FileExistsAt(Out("good.jpg")));
    EXPECT_NE(
        std::find(rec.Progress.begin(), rec.Progress.end(), "Finished without premature failure."),
        rec.Progress.end());
}

// A folder of mixed photos (turned, tagged, CMYK-less grey, broken metadata)
// side by side: the same files and the same lines as one after another.
TEST_F(PhotoBatch, SameForEveryJobs)
{
    const Bytes adobe = ReadBytes(photo::ColordProfile("AdobeRGB1998.icc"));
    const Bytes prophoto = ReadBytes(photo::ColordProfile("ProPhotoRGB.icc"));
    std::vector<photo::TTagJob> jobs;
    for (int32_t k = 0; k < 10; ++k) {
        TDibImage photo;
        MakePhoto(photo, 300 + 17 * k, 200 + 11 * k, unsigned(k));
        TJpegMetadata meta;
        if (k % 3 == 1) meta.Icc = adobe;
        if (k % 3 == 2) meta.Icc = prophoto;
        if (k == 9) meta.Exif = {'n', 'o', 'n', 'e'};
        const std::string name = src + "/p" + std::to_string(k) + ".jpg";
        WriteBytes(name, Plain(SpliceJpegMetadata(EncodeJpeg(photo, 90), meta)));
        if (k < 9)
            jobs.push_back({name,
                            {"-Orientation=" + std::to_string(k % 8 + 1), "-Artist=Ann",
                             "-GPSLatitude=1.5", "-GPSLatitudeRef=N"}});
    }
    photo::WriteTagsAll(jobs);
    s.AutoOrient = true;
    s.Metadata = 2;
    s.StripGps = true;
    s.ToSrgb = true;
    s.WidthText = "96";

    std::map<std::string, Bytes> first;
    std::vector<std::string> firstProgress, firstErrors;
    for (const int32_t n : {1, 3}) {
        RunCommand("rm -rf " + photo::Quote(dst));
        rec = TRecorder();
        s.Jobs = n;
        Run();
        std::map<std::string, Bytes> files;
        for (int32_t k = 0; k < 10; ++k) {
            const std::string name = "p" + std::to_string(k) + ".jpg";
            files[name] = ReadBytes(Out(name));
        }
        if (n == 1) {
            first = files;
            firstProgress = rec.Progress;
            firstErrors = rec.Errors;
            EXPECT_EQ(rec.Errors.size(), 1u);
            continue;
        }
        EXPECT_EQ(files, first);
        EXPECT_EQ(rec.Progress, firstProgress);
        EXPECT_EQ(rec.Errors, firstErrors);
    }
}
