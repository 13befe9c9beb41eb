// The output's metadata: a camera-like photo written by exiftool goes through
// EditPhotoMetadata and the splice into an encoded output, and exiftool reads
// the result: rights kept, orientation and pixel size brought up to date, no
// thumbnail, GPS kept or stripped. Damaged and hostile blocks leave the output
// without metadata and say why; the profile follows the output's colours.
#include "codec/PhotoMetadata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "PhotoFixtures.h"
#include "TestUtil.h"
#include "codec/JpegMarkers.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using TTags = std::map<std::string, std::string>;

// A 64 x 48 photo with what a camera and an editor write: orientation 6, rights
// in EXIF, XMP and IPTC, GPS in EXIF and XMP, a thumbnail, a comment and the
// Adobe RGB profile.
std::vector<photo::TTagJob> CameraJobs(const TTempDir& dir, const std::vector<std::string>& orders)
{
    WritePhotoJpeg(dir / "thumb.jpg", 16, 12, 9);
    std::vector<photo::TTagJob> jobs;
    for (const std::string& order : orders) {
        const std::string path = dir / ("camera" + order + ".jpg");
        WritePhotoJpeg(path, 64, 48);
        jobs.push_back({path,
                        {"-ExifByteOrder=" + order,
                         "-Orientation=6",
                         "-Make=Camera",
                         "-Model=X 1",
                         "-Artist=Ann Example",
                         "-Copyright=(c) 2024 Ann Example",
                         "-ExifIFD:ExifImageWidth=64",
                         "-ExifIFD:ExifImageHeight=48",
                         "-ExifIFD:DateTimeOriginal=2024:05:01 06:10:00",
                         "-GPSLatitude=48.5",
                         "-GPSLatitudeRef=N",
                         "-GPSLongitude=9.1",
                         "-GPSLongitudeRef=E",
                         "-GPSAltitude=500",
                         "-XMP-dc:Rights=All rights reserved",
                         "-XMP-dc:Creator=Ann Example",
                         "-XMP-tiff:Orientation=6",
                         "-XMP-exif:ExifImageWidth=64",
                         "-XMP-exif:ExifImageHeight=48",
                         "-XMP-exif:GPSLatitude=48.5",
                         "-XMP-exif:GPSLongitude=9.1",
                         "-IPTC:Keywords=alps",
                         "-IPTC:By-line=Ann Example",
                         "-Comment=Summit at dawn",
                         "-ThumbnailImage<=" + dir / "thumb.jpg",
                         "-ICC_Profile<=" + photo::ColordProfile("AdobeRGB1998.icc")}});
    }
    photo::WriteTagsAll(jobs);
    return jobs;
}

TJpegMetadata MetadataOf(const std::string& path)
{
    const Bytes file = ReadBytes(path);
    return ReadJpegMetadata(file.data(), file.size());
}

// Writes an output of w x h with the metadata spliced in.
void WriteOutput(const std::string& path, int32_t w, int32_t h, const TJpegMetadata& meta)
{
    TDibImage image;
    MakePhoto(image, w, h, 5);
    WriteBytes(path, Plain(SpliceJpegMetadata(EncodeJpeg(image, 90), meta)));
}

bool HasGroup(const TTags& tags, const std::string& group)
{
    for (const auto& [key, value] : tags)
        if (key.compare(0, group.size() + 1, group + ":") == 0) return true;
    return false;
}

bool HasXmpGps(const TTags& tags)
{
    for (const auto& [key, value] : tags)
        if (key.compare(0, 12, "XMP-exif:GPS") == 0) return true;
    return false;
}

// The tags of IFD0, read by hand (little- or big-endian), to see the GPS pointer.
std::vector<uint16_t> Ifd0Tags(const Bytes& tiff)
{
    const bool big = tiff.at(0) == 'M';
    auto u16 = [&](size_t at) {
        return big ? uint16_t(tiff.at(at) << 8 | tiff.at(at + 1))
                   : uint16_t(tiff.at(at + 1) << 8 | tiff.at(at));
    };
    auto u32 = [&](size_t at) {
        return big ? uint32_t(u16(at)) << 16 | u16(at + 2) : uint32_t(u16(at + 2)) << 16 | u16(at);
    };
    const size_t ifd = u32(4);
    std::vector<uint16_t> tags;
    for (size_t k = 0, n = u16(ifd); k < n; ++k) tags.push_back(u16(ifd + 2 + 12 * k));
    return tags;
}

}  // namespace

// --metadata all, with and without the turn and the GPS strip, in both byte
// orders: exiftool reads back what a photographer expects.
TEST(PhotoMetadata, AllAsExiftoolReadsIt)
{
    ASSERT_TRUE(HaveTool("exiftool")) << "exiftool is installed by scripts/deps.sh";
    TTempDir dir;
    const auto jobs = CameraJobs(dir, {"II", "MM"});
    const Bytes adobe = ReadBytes(photo::ColordProfile("AdobeRGB1998.icc"));
    const std::string adobeId = photo::Tag(photo::ColordProfile("AdobeRGB1998.icc"), "ProfileID");
    ASSERT_FALSE(adobeId.empty());

    struct TCase {
        bool Turned, StripGps;
    };
    for (const auto& job : jobs) {
        const std::string order = job.Path.find("II") != std::string::npos ? "II" : "MM";
        const TJpegMetadata source = MetadataOf(job.Path);
        ASSERT_FALSE(source.Exif.empty());
        for (const TCase k : {TCase{true, false}, TCase{true, true}, TCase{false, false}}) {
            TMetadataEdit edit;
            edit.Keep = TMetadataKeep::All;
            edit.Turned = k.Turned;
            edit.Width = k.Turned ? 48 : 64;
            edit.Height = k.Turned ? 64 : 48;
            edit.StripGps = k.StripGps;
            const TMetadataResult result = EditPhotoMetadata(source, edit);
            EXPECT_EQ(result.Problem, "");
            const std::string out = dir / "out.jpg";
            WriteOutput(out, edit.Width, edit.Height, result.Output);
            const TTags tags = photo::AllTags(out);
            const std::string what =
                order + (k.Turned ? " turned" : "") + (k.StripGps ? " strip-gps" : "");
            auto tag = [&](const std::string& key) {
                const auto it = tags.find(key);
                return it == tags.end() ? std::string("(none)") : it->second;
            };

            EXPECT_EQ(tag("File:ExifByteOrder"), order) << what;
            EXPECT_EQ(tag("IFD0:Artist"), "Ann Example") << what;
            EXPECT_EQ(tag("IFD0:Copyright"), "(c) 2024 Ann Example") << what;
            EXPECT_EQ(tag("IFD0:Model"), "X 1") << what;
            EXPECT_EQ(tag("ExifIFD:DateTimeOriginal"), "2024:05:01 06:10:00") << what;
            EXPECT_EQ(tag("XMP-dc:Rights"), "All rights reserved") << what;
            EXPECT_EQ(tag("XMP-dc:Creator"), "Ann Example") << what;
            EXPECT_EQ(tag("IPTC:Keywords"), "alps") << what;
            EXPECT_EQ(tag("IPTC:By-line"), "Ann Example") << what;
            EXPECT_EQ(tag("File:Comment"), "Summit at dawn") << what;

            const std::string orientation = k.Turned ? "1" : "6";
            EXPECT_EQ(tag("IFD0:Orientation"), orientation) << what;
            EXPECT_EQ(tag("XMP-tiff:Orientation"), orientation) << what;
            // The pixel dimensions are the output's own.
            EXPECT_EQ(tag("File:ImageWidth"), std::to_string(edit.Width)) << what;
            EXPECT_EQ(tag("ExifIFD:ExifImageWidth"), std::to_string(edit.Width)) << what;
            EXPECT_EQ(tag("ExifIFD:ExifImageHeight"), std::to_string(edit.Height)) << what;
            EXPECT_EQ(tag("XMP-exif:ExifImageWidth"), std::to_string(edit.Width)) << what;
            EXPECT_EQ(tag("XMP-exif:ExifImageHeight"), std::to_string(edit.Height)) << what;
            // The thumbnail (IFD1) is gone.
            EXPECT_FALSE(HasGroup(tags, "IFD1")) << what;

            if (k.StripGps) {
                EXPECT_FALSE(HasGroup(tags, "GPS")) << what;
                EXPECT_FALSE(HasXmpGps(tags)) << what;
                EXPECT_EQ(tag("Composite:GPSPosition"), "(none)") << what;
                const std::vector<uint16_t> ifd0 = Ifd0Tags(result.Output.Exif);
                EXPECT_EQ(std::count(ifd0.begin(), ifd0.end(), 0x8825), 0)
                    << what;  // the GPS pointer
            } else {
                EXPECT_EQ(tag("GPS:GPSLatitude"), "48.5") << what;
                EXPECT_EQ(tag("GPS:GPSAltitude"), "500") << what;
                EXPECT_EQ(tag("XMP-exif:GPSLatitude"), "48.5") << what;
            }
            EXPECT_EQ(tag("ICC-header:ProfileID"), adobeId) << what;
            EXPECT_EQ(MetadataOf(out).Icc, adobe) << what;
            EXPECT_EQ(tag("ExifTool:Validate"), "0 0 0") << what;
        }
    }
}

// --metadata icc keeps the profile alone; none keeps nothing; the profile goes
// wherever it no longer describes the output's RGB pixels.
TEST(PhotoMetadata, ProfilePolicy)
{
    TJpegMetadata source;
    source.Exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    source.Comments = {{'c'}};
    const Bytes rgb = ReadBytes(photo::ColordProfile("ProPhotoRGB.icc"));
    struct TCase {
        const char* Name;
        TMetadataKeep Keep;
        Bytes Profile;
        bool Converted;
        bool Kept;
    };
    const TCase cases[] = {
        {"icc: RGB profile", TMetadataKeep::Icc, rgb, false, true},
        {"all: RGB profile", TMetadataKeep::All, rgb, false, true},
        {"none: RGB profile", TMetadataKeep::None, rgb, false, false},
        {"icc: converted to sRGB", TMetadataKeep::Icc, rgb, true, false},
        {"all: converted to sRGB", TMetadataKeep::All, rgb, true, false},
        {"icc: grey profile", TMetadataKeep::Icc, photo::GreyProfile(), false, false},
        {"all: CMYK profile", TMetadataKeep::All, photo::CmykProfile(), false, false},
        {"icc: CMYK profile", TMetadataKeep::Icc, photo::CmykProfile(), false, false},
        {"icc: header only", TMetadataKeep::Icc, Bytes(rgb.begin(), rgb.begin() + 100), false,
         false},
    };
    for (const TCase& k : cases) {
        source.Icc = k.Profile;
        TMetadataEdit edit;
        edit.Keep = k.Keep;
        edit.ColoursConverted = k.Converted;
        edit.Width = 8;
        edit.Height = 8;
        const TMetadataResult r = EditPhotoMetadata(source, edit);
        EXPECT_EQ(r.Output.Icc, k.Kept ? k.Profile : Bytes()) << k.Name;
        EXPECT_EQ(r.Problem, "") << k.Name;  // a profile left out by design is no fault
        const bool all = k.Keep == TMetadataKeep::All;
        EXPECT_EQ(r.Output.Comments.size(), all ? 1u : 0u) << k.Name;
        EXPECT_TRUE(r.Output.Exif.empty()) << k.Name;  // an EXIF without tags writes nothing
        EXPECT_TRUE(r.Output.Xmp.empty() && r.Output.Iptc.empty()) << k.Name;
    }
    // A broken chunk set is reported where a profile was asked for.
    source.Icc.clear();
    source.Problem = "broken ICC profile chunks";
    TMetadataEdit edit;
    edit.Keep = TMetadataKeep::Icc;
    EXPECT_EQ(EditPhotoMetadata(source, edit).Problem, "broken ICC profile chunks");
    edit.Keep = TMetadataKeep::None;
    EXPECT_EQ(EditPhotoMetadata(source, edit).Problem, "");
}

namespace {

// Little-endian TIFF: IFD0 with Artist (ASCII "Ann E") and Orientation 6, and
// with ExifBack an Exif IFD pointer that leads to IFD0 again; then the text. The
// other fields break it in the ways hostile files do.
struct TTiff {
    uint32_t Next = 0;          // offset of the next IFD
    uint32_t ArtistCount = 6;   // characters of Artist
    uint32_t ArtistOffset = 0;  // 0: where the text is
    uint32_t Entries = 0;       // the entry count written; 0: the true one
    bool ExifBack = false;

    Bytes Make() const
    {
        Bytes t;
        auto u16 = [&](uint32_t v) { t.insert(t.end(), {uint8_t(v), uint8_t(v >> 8)}); };
        auto u32 = [&](uint32_t v) {
            u16(v & 0xFFFF);
            u16(v >> 16);
        };
        auto entry = [&](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
            u16(tag);
            u16(type);
            u32(count);
            u32(value);
        };
        const uint32_t n = ExifBack ? 3 : 2, text = 8 + 2 + 12 * n + 4;
        t.insert(t.end(), {'I', 'I'});
        u16(42);
        u32(8);
        u16(Entries ? Entries : n);
        entry(0x013B, 2, ArtistCount, ArtistOffset ? ArtistOffset : text);
        entry(0x0112, 3, 1, 6);
        if (ExifBack) entry(0x8769, 4, 1, 8);
        u32(Next);
        t.insert(t.end(), {'A', 'n', 'n', ' ', 'E', 0});
        return t;
    }
};

Bytes Tiff(TTiff layout = {})
{
    return layout.Make();
}

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

const char* GoodXmp =
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
    "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
    "<dc:rights><rdf:Alt><rdf:li xml:lang='x-default'>Ann</rdf:li></rdf:Alt></dc:rights>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>";

// Photoshop resources: one IPTC record (0x0404) of the given bytes, its size
// field as given.
Bytes Resources(const Bytes& record, uint32_t sizeField)
{
    Bytes r = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};
    r.insert(r.end(), {uint8_t(sizeField >> 24), uint8_t(sizeField >> 16), uint8_t(sizeField >> 8),
                       uint8_t(sizeField)});
    r.insert(r.end(), record.begin(), record.end());
    if (r.size() % 2) r.push_back(0);
    return r;
}

// IPTC IIM: 2:25 Keywords "alps".
const Bytes GoodIptc = {0x1C, 2, 25, 0, 4, 'a', 'l', 'p', 's'};

}  // namespace

// Metadata that Exiv2 cannot read cleanly, from cut or looping directories to
// broken XML: the output keeps no EXIF, XMP, IPTC or comment, still keeps its
// profile, and the reason names the block.
TEST(PhotoMetadata, UnreadableBlocksLeaveNoMetadata)
{
    const Bytes profile = ReadBytes(photo::ColordProfile("AdobeRGB1998.icc"));
    TJpegMetadata good;
    good.Exif = Tiff();
    good.Xmp = Text(GoodXmp);
    good.Iptc = Resources(GoodIptc, uint32_t(GoodIptc.size()));
    good.Comments = {Text("note")};
    good.Icc = profile;
    TMetadataEdit edit;
    edit.Keep = TMetadataKeep::All;
    edit.Width = 10;
    edit.Height = 20;

    // The good set itself is kept whole.
    const TMetadataResult kept = EditPhotoMetadata(good, edit);
    EXPECT_EQ(kept.Problem, "");
    EXPECT_FALSE(kept.Output.Exif.empty());
    EXPECT_FALSE(kept.Output.Xmp.empty());
    EXPECT_FALSE(kept.Output.Iptc.empty());
    EXPECT_EQ(kept.Output.Comments, good.Comments);

    Bytes cut = Tiff();
    cut.resize(20);
    TTiff loop, exifBack, hugeCount, farOffset, manyEntries;
    loop.Next = 8;
    exifBack.ExifBack = true;
    hugeCount.ArtistCount = 0x40000000;
    farOffset.ArtistOffset = 100000;
    manyEntries.Entries = 0xFFFF;
    struct TCase {
        const char* Name;
        Bytes Exif, Xmp, Iptc;
        const char* Problem;
    };
    const Bytes xmp = Text(GoodXmp), iptc = Resources(GoodIptc, uint32_t(GoodIptc.size()));
    const TCase cases[] = {
        {"EXIF cut inside IFD0", cut, xmp, iptc, "unreadable EXIF: metadata left out"},
        {"IFD0 followed by itself", Tiff(loop), xmp, iptc, "unreadable EXIF: metadata left out"},
        {"Exif IFD pointing back", Tiff(exifBack), xmp, iptc, "unreadable EXIF: metadata left out"},
        {"a count of 2^30", Tiff(hugeCount), xmp, iptc, "unreadable EXIF: metadata left out"},
        {"an offset past the end", Tiff(farOffset), xmp, iptc,
         "unreadable EXIF: metadata left out"},
        {"65535 entries", Tiff(manyEntries), xmp, iptc, "unreadable EXIF: metadata left out"},
        {"not TIFF", Text("this is no TIFF"), xmp, iptc, "unreadable EXIF: metadata left out"},
        {"broken XML", Tiff(), Text("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF"), iptc,
         "unreadable XMP: metadata left out"},
        {"XMP of plain text", Tiff(), Text("plain text"), iptc,
         "unreadable XMP: metadata left out"},
        {"IPTC resource past the end", Tiff(), xmp, Resources(GoodIptc, 5000),
         "unreadable IPTC: metadata left out"},
        {"IPTC dataset past the end", Tiff(), xmp,
         Resources(Bytes{0x1C, 2, 25, 0x7F, 0xFF, 'a', 'l', 'p', 's'}, 9),
         "unreadable IPTC: metadata left out"},
        {"all three", cut, Text("<x"), Resources(GoodIptc, 5000),
         "unreadable EXIF, XMP, IPTC: metadata left out"},
    };
    for (const TCase& k : cases) {
        TJpegMetadata source = good;
        source.Exif = k.Exif;
        source.Xmp = k.Xmp;
        source.Iptc = k.Iptc;
        const TMetadataResult r = EditPhotoMetadata(source, edit);
        EXPECT_EQ(r.Problem, k.Problem) << k.Name;
        EXPECT_TRUE(r.Output.Exif.empty()) << k.Name;
        EXPECT_TRUE(r.Output.Xmp.empty()) << k.Name;
        EXPECT_TRUE(r.Output.Iptc.empty()) << k.Name;
        EXPECT_TRUE(r.Output.Comments.empty()) << k.Name;
        EXPECT_EQ(r.Output.Icc, profile) << k.Name;
    }

    // Photoshop resources without an IPTC record, or a record without a single
    // dataset, are no fault: there is just no IPTC to keep.
    for (const Bytes& resources : {Bytes{'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 2, 1, 2},
                                   Resources(Text("no dataset marker"), 17)}) {
        TJpegMetadata noIptc = good;
        noIptc.Iptc = resources;
        const TMetadataResult r = EditPhotoMetadata(noIptc, edit);
        EXPECT_EQ(r.Problem, "");
        EXPECT_TRUE(r.Output.Iptc.empty());
        EXPECT_FALSE(r.Output.Exif.empty());
        EXPECT_FALSE(r.Output.Xmp.empty());
    }
}

// Cut anywhere, a real camera EXIF and XMP are either read and kept or left out
// with a reason; nothing else happens.
TEST(PhotoMetadata, EveryCutOfRealMetadata)
{
    ASSERT_TRUE(HaveTool("exiftool")) << "exiftool is installed by scripts/deps.sh";
    TTempDir dir;
    const TJpegMetadata whole = MetadataOf(CameraJobs(dir, {"II"})[0].Path);
    TMetadataEdit edit;
    edit.Keep = TMetadataKeep::All;
    edit.Turned = true;
    edit.StripGps = true;
    edit.Width = 48;
    edit.Height = 64;
    for (size_t n = 0; n < whole.Exif.size(); n += 3) {
        TJpegMetadata part = whole;
        part.Exif.resize(n);
        const TMetadataResult r = EditPhotoMetadata(part, edit);
        EXPECT_TRUE(r.Problem.empty() || r.Output.Exif.empty()) << n;
    }
    for (size_t n = 0; n < whole.Xmp.size(); n += 11) {
        TJpegMetadata part = whole;
        part.Xmp.resize(n);
        const TMetadataResult r = EditPhotoMetadata(part, edit);
        EXPECT_TRUE(r.Problem.empty() || r.Output.Xmp.empty()) << n;
    }
}

// Pictures are worked on side by side: the same source gives the same output
// in every thread at once.
TEST(PhotoMetadata, SideBySide)
{
    ASSERT_TRUE(HaveTool("exiftool")) << "exiftool is installed by scripts/deps.sh";
    TTempDir dir;
    const TJpegMetadata source = MetadataOf(CameraJobs(dir, {"MM"})[0].Path);
    TMetadataEdit edit;
    edit.Keep = TMetadataKeep::All;
    edit.Turned = true;
    edit.StripGps = true;
    edit.Width = 48;
    edit.Height = 64;
    const TMetadataResult expected = EditPhotoMetadata(source, edit);
    ASSERT_EQ(expected.Problem, "");

    std::vector<int> differing(4, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < differing.size(); ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 25; ++k) {
                const TMetadataResult r = EditPhotoMetadata(source, edit);
                if (r.Output.Exif != expected.Output.Exif || r.Output.Xmp != expected.Output.Xmp ||
                    r.Output.Iptc != expected.Output.Iptc || !r.Problem.empty())
                    ++differing[t];
            }
        });
    for (std::thread& t : threads) t.join();
    for (const int d : differing) EXPECT_EQ(d, 0);
}
