// JPEG metadata segments: reading them from files exiftool wrote, the ICC chunk
// set rules, scans of damaged streams, and splicing them into our encoder's
// output, checked by decoding it again and by exiftool.
#include "codec/JpegMarkers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "PhotoFixtures.h"
#include "TestUtil.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Segment(uint8_t marker, const std::string& id, const Bytes& body)
{
    const size_t length = 2 + id.size() + body.size();
    Bytes s(2 + length);
    s[0] = 0xFF;
    s[1] = marker;
    s[2] = uint8_t(length >> 8);
    s[3] = uint8_t(length);
    std::copy(id.begin(), id.end(), s.begin() + 4);
    std::copy(body.begin(), body.end(), s.begin() + 4 + std::ptrdiff_t(id.size()));
    return s;
}

Bytes IccChunk(uint8_t sequence, uint8_t count, const Bytes& data)
{
    Bytes body = {sequence, count};
    body.insert(body.end(), data.begin(), data.end());
    return Segment(0xE2, std::string("ICC_PROFILE\0", 12), body);
}

// SOI, the segments, then SOS and a little scan data.
Bytes Stream(const std::vector<Bytes>& segments)
{
    Bytes s = {0xFF, 0xD8};
    for (const Bytes& seg : segments) s.insert(s.end(), seg.begin(), seg.end());
    const Bytes tail = {0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34, 0xFF, 0xD9};
    s.insert(s.end(), tail.begin(), tail.end());
    return s;
}

TJpegMetadata Read(const Bytes& b)
{
    return ReadJpegMetadata(b.data(), b.size());
}

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

std::string Find(const Bytes& haystack, const std::string& needle)
{
    const auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    return it == haystack.end() ? std::string() : needle;
}

// A small picture as our encoder writes it.
TFileBytes Encoded(int32_t w = 40, int32_t h = 24)
{
    TDibImage image;
    MakePhoto(image, w, h, 3);
    return EncodeJpeg(image, 90);
}

}  // namespace

// A camera-like file written by exiftool: every block is found where exiftool put it.
TEST(JpegMarkers, ReadsWhatExiftoolWrote)
{
    ASSERT_TRUE(HaveTool("exiftool")) << "exiftool is installed by scripts/deps.sh";
    TTempDir dir;
    const std::string path = dir / "camera.jpg";
    WritePhotoJpeg(path, 64, 48);
    const std::string adobe = photo::ColordProfile("AdobeRGB1998.icc");
    photo::WriteTags(path,
                     "-ExifByteOrder=MM -Orientation=6 -Artist='Ann Example' "
                     "-XMP-dc:Rights='All rights reserved' -IPTC:Keywords=alps "
                     "-Comment=hello '-ICC_Profile<=" +
                         adobe + "'");
    const Bytes file = ReadBytes(path);
    const TJpegMetadata m = Read(file);

    ASSERT_GE(m.Exif.size(), 8u);
    EXPECT_EQ(std::string(m.Exif.begin(), m.Exif.begin() + 4), std::string("MM\0*", 4));
    EXPECT_EQ(Find(m.Exif, "Ann Example"), "Ann Example");
    EXPECT_EQ(Find(m.Xmp, "All rights reserved"), "All rights reserved");
    EXPECT_EQ(std::string(m.Xmp.begin(), m.Xmp.begin() + 9), "<?xpacket");
    EXPECT_EQ(std::string(m.Iptc.begin(), m.Iptc.begin() + 4), "8BIM");
    EXPECT_EQ(Find(m.Iptc, "alps"), "alps");
    ASSERT_EQ(m.Comments.size(), 1u);
    EXPECT_EQ(std::string(m.Comments[0].begin(), m.Comments[0].end()), "hello");
    EXPECT_EQ(m.Icc, ReadBytes(adobe));
    EXPECT_FALSE(m.Adobe);
    EXPECT_EQ(m.Problem, "");

    // Cut anywhere, the file gives a part of the same: never more, never a fault.
    for (size_t n = 0; n <= file.size(); n += 7) {
        const TJpegMetadata part = ReadJpegMetadata(file.data(), n);
        EXPECT_TRUE(part.Exif.empty() || part.Exif == m.Exif) << n;
        EXPECT_TRUE(part.Icc.empty() || part.Icc == m.Icc) << n;
    }
}

// The profile comes only from a complete chunk set; a broken one gives none and says so.
TEST(JpegMarkers, IccChunkSets)
{
    const Bytes a = {1, 2, 3}, b = {4, 5}, c = {6};
    const Bytes abc = {1, 2, 3, 4, 5, 6};
    struct TCase {
        const char* Name;
        std::vector<Bytes> Segments;
        Bytes Profile;  // empty: none, with a problem
    };
    const TCase cases[] = {
        {"one chunk", {IccChunk(1, 1, abc)}, abc},
        {"three in order", {IccChunk(1, 3, a), IccChunk(2, 3, b), IccChunk(3, 3, c)}, abc},
        {"three out of order", {IccChunk(3, 3, c), IccChunk(1, 3, a), IccChunk(2, 3, b)}, abc},
        {"other segments between",
         {IccChunk(1, 2, a), Segment(0xFE, "", Text("x")), IccChunk(2, 2, Bytes{4, 5, 6})},
         abc},
        {"a chunk missing", {IccChunk(1, 3, a), IccChunk(3, 3, c)}, {}},
        {"a chunk twice", {IccChunk(1, 2, a), IccChunk(1, 2, a), IccChunk(2, 2, b)}, {}},
        {"counts differ", {IccChunk(1, 2, a), IccChunk(2, 3, b)}, {}},
        {"sequence 0", {IccChunk(0, 1, a)}, {}},
        {"count 0", {IccChunk(1, 0, a)}, {}},
        {"sequence past count", {IccChunk(1, 2, a), IccChunk(3, 2, b)}, {}},
        {"no numbers", {Segment(0xE2, std::string("ICC_PROFILE\0", 12), Bytes{1})}, {}},
    };
    for (const TCase& k : cases) {
        const TJpegMetadata m = Read(Stream(k.Segments));
        EXPECT_EQ(m.Icc, k.Profile) << k.Name;
        EXPECT_EQ(m.Problem, k.Profile.empty() ? "broken ICC profile chunks" : "") << k.Name;
    }
    // No chunk at all is no problem.
    EXPECT_EQ(Read(Stream({Segment(0xFE, "", Text("c"))})).Problem, "");
}

// What the scan takes, what it passes over, and where damage ends it.
TEST(JpegMarkers, ScanRules)
{
    const Bytes exif = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const Bytes exifSegment = Segment(0xE1, std::string("Exif\0\0", 6), exif);
    const Bytes comment = Segment(0xFE, "", Text("first"));

    // The first EXIF and XMP count; APP13 Photoshop segments are joined; an Adobe
    // segment is noted; other APP1 and APP2 payloads are passed over.
    TJpegMetadata m = Read(Stream({
        Segment(0xE1, "http://ns.adobe.com/xmp/extension/", Text("ext")),
        exifSegment,
        Segment(0xE1, std::string("Exif\0\0", 6), Text("second")),
        Segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29), Text("<x/>")),
        Segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29), Text("<y/>")),
        Segment(0xED, std::string("Photoshop 3.0\0", 14), Text("8BIM-a")),
        Segment(0xED, std::string("Photoshop 3.0\0", 14), Text("-b")),
        Segment(0xEE, "Adobe", Bytes{0, 100, 0, 0, 0, 0, 2}),
        Segment(0xE2, "MPF", Text("not a profile")),
        comment,
        Segment(0xFE, "", Bytes{}),
    }));
    EXPECT_EQ(m.Exif, exif);
    EXPECT_EQ(m.Xmp, Text("<x/>"));
    EXPECT_EQ(m.Iptc, Text("8BIM-a-b"));
    EXPECT_TRUE(m.Adobe);
    EXPECT_TRUE(m.Icc.empty());
    ASSERT_EQ(m.Comments.size(), 2u);
    EXPECT_EQ(m.Comments[0], Text("first"));
    EXPECT_TRUE(m.Comments[1].empty());

    // Fill bytes before a marker and standalone markers are stepped over.
    Bytes filled = {0xFF, 0xD8, 0xFF, 0xFF, 0xFF};
    filled.insert(filled.end(), exifSegment.begin() + 1, exifSegment.end());
    const Bytes standalone = {0xFF, 0xD0, 0xFF, 0x01};
    filled.insert(filled.end(), standalone.begin(), standalone.end());
    filled.insert(filled.end(), comment.begin(), comment.end());
    m = Read(filled);
    EXPECT_EQ(m.Exif, exif);
    EXPECT_EQ(m.Comments.size(), 1u);

    // Nothing after the first scan is read.
    Bytes afterScan = Stream({});
    afterScan.insert(afterScan.end() - 2, comment.begin(), comment.end());
    EXPECT_TRUE(Read(afterScan).Comments.empty());

    // Damage ends the scan with what came before it.
    struct TDamage {
        const char* Name;
        Bytes Tail;
    };
    const TDamage damages[] = {
        {"length past the end", {0xFF, 0xFE, 0x40, 0x00, 'x'}},
        {"length below 2", {0xFF, 0xFE, 0x00, 0x01}},
        {"no marker", {0x12, 0xFF, 0xFE, 0x00, 0x03, 'x'}},
        {"half a length", {0xFF, 0xFE, 0x00}},
        {"only fill bytes", {0xFF, 0xFF, 0xFF}},
    };
    for (const TDamage& d : damages) {
        Bytes s = {0xFF, 0xD8};
        s.insert(s.end(), exifSegment.begin(), exifSegment.end());
        s.insert(s.end(), d.Tail.begin(), d.Tail.end());
        m = Read(s);
        EXPECT_EQ(m.Exif, exif) << d.Name;
        EXPECT_TRUE(m.Comments.empty()) << d.Name;
    }

    // Not a JPEG at all.
    for (const Bytes& junk : {Bytes{}, Bytes{0xFF}, Bytes{0xFF, 0xD9, 0xFF, 0xFE}, Text("GIF89a")})
        EXPECT_TRUE(Read(junk).Exif.empty() && Read(junk).Comments.empty());
    EXPECT_TRUE(ReadJpegMetadata(nullptr, 10).Exif.empty());
}

// The splice: our encoder's stream begins with SOI and the JFIF APP0, the
// segments go right after it, the picture is untouched, and reading the result
// gives the segments back; the large profile travels in chunks of at most 65519
// bytes, which exiftool joins to the same bytes.
TEST(JpegMarkers, SpliceRoundTrip)
{
    ASSERT_TRUE(HaveTool("exiftool")) << "exiftool is installed by scripts/deps.sh";
    const TFileBytes bare = Encoded();
    ASSERT_GE(bare.size(), 20u);
    EXPECT_EQ(Bytes(bare.begin(), bare.begin() + 4), (Bytes{0xFF, 0xD8, 0xFF, 0xE0}));
    const size_t app0End = 4 + (size_t(bare[4]) << 8 | bare[5]);

    for (const Bytes& profile :
         {photo::LargeRgbProfile(), ReadBytes(photo::ColordProfile("ProPhotoRGB.icc"))}) {
        TJpegMetadata meta;
        meta.Exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
        meta.Xmp = Text(
            "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
            "xmlns:x='adobe:ns:meta/'/>"
            "<?xpacket end='w'?>");
        meta.Iptc = {'8', 'B', 'I', 'M', 4, 4, 0, 0, 0, 0, 0, 0};
        meta.Comments = {Text("one"), Text("two")};
        meta.Icc = profile;
        const TFileBytes spliced = SpliceJpegMetadata(bare, meta);

        // The bare stream is all there, around the new segments.
        ASSERT_GT(spliced.size(), bare.size());
        EXPECT_TRUE(
            std::equal(bare.begin(), bare.begin() + std::ptrdiff_t(app0End), spliced.begin()));
        EXPECT_TRUE(std::equal(bare.begin() + std::ptrdiff_t(app0End), bare.end(),
                               spliced.end() - std::ptrdiff_t(bare.size() - app0End)));
        EXPECT_EQ(spliced[app0End + 1], 0xE1);  // EXIF first after the APP0

        const TJpegMetadata back = ReadJpegMetadata(spliced.data(), spliced.size());
        EXPECT_EQ(back.Exif, meta.Exif);
        EXPECT_EQ(back.Xmp, meta.Xmp);
        EXPECT_EQ(back.Iptc, meta.Iptc);
        EXPECT_EQ(back.Comments, meta.Comments);
        EXPECT_EQ(back.Icc, profile);
        EXPECT_EQ(back.Problem, "");

        // Decoded pixels are those of the bare stream.
        const auto a = DecodeJpeg(JpegFromMemory(bare));
        const auto b = DecodeJpeg(JpegFromMemory(spliced));
        ASSERT_EQ(a->Width(), b->Width());
        EXPECT_EQ(0, std::memcmp(a->Bits, b->Bits, size_t(a->BytesPerRow) * a->AbsHeight));

        // Chunk sizes, and exiftool's own reading of the profile.
        std::vector<size_t> chunkSizes;
        for (size_t p = 2; p + 4 <= spliced.size() && spliced[p + 1] != 0xDA;) {
            const size_t length = size_t(spliced[p + 2]) << 8 | spliced[p + 3];
            if (spliced[p + 1] == 0xE2) chunkSizes.push_back(length - 2 - 14);
            p += 2 + length;
        }
        size_t total = 0;
        for (size_t k = 0; k < chunkSizes.size(); ++k) {
            EXPECT_LE(chunkSizes[k], MaxIccChunkBytes);
            if (k + 1 < chunkSizes.size()) {
                EXPECT_EQ(chunkSizes[k], MaxIccChunkBytes);
            }
            total += chunkSizes[k];
        }
        EXPECT_EQ(total, profile.size());
        EXPECT_EQ(chunkSizes.size(), (profile.size() + MaxIccChunkBytes - 1) / MaxIccChunkBytes);

        TTempDir dir;
        WriteBytes(dir / "out.jpg", Plain(spliced));
        ASSERT_EQ(
            RunCommand("exiftool -b -ICC_Profile " + dir / "out.jpg" + " >" + dir / "out.icc"), 0);
        EXPECT_EQ(ReadBytes(dir / "out.icc"), profile);
        EXPECT_EQ(photo::Exiftool("-a -s3 -Comment " + dir / "out.jpg"), "one\ntwo");
    }
}

// Edges of the splice: no metadata changes nothing; what a segment cannot carry,
// or a stream that does not start as ours does, is refused.
TEST(JpegMarkers, SpliceLimits)
{
    const TFileBytes bare = Encoded(8, 8);
    EXPECT_EQ(SpliceJpegMetadata(bare, TJpegMetadata{}), bare);

    struct TCase {
        const char* Name;
        size_t Exif, Xmp, Iptc, Comment, Icc;
        bool Fits;
    };
    const TCase cases[] = {
        {"largest EXIF", MaxExifBytes, 0, 0, 0, 0, true},
        {"EXIF a byte too large", MaxExifBytes + 1, 0, 0, 0, 0, false},
        {"largest XMP", 0, MaxXmpBytes, 0, 0, 0, true},
        {"XMP a byte too large", 0, MaxXmpBytes + 1, 0, 0, 0, false},
        {"largest IPTC", 0, 0, MaxIptcBytes, 0, 0, true},
        {"IPTC a byte too large", 0, 0, MaxIptcBytes + 1, 0, 0, false},
        {"largest comment", 0, 0, 0, MaxCommentBytes, 0, true},
        {"comment a byte too large", 0, 0, 0, MaxCommentBytes + 1, 0, false},
        {"one full ICC chunk", 0, 0, 0, 0, MaxIccChunkBytes, true},
        {"a byte more: two chunks", 0, 0, 0, 0, MaxIccChunkBytes + 1, true},
        {"largest profile", 0, 0, 0, 0, MaxIccBytes, true},
        {"profile a byte too large", 0, 0, 0, 0, MaxIccBytes + 1, false},
    };
    for (const TCase& k : cases) {
        TJpegMetadata m;
        m.Exif.assign(k.Exif, 'e');
        m.Xmp.assign(k.Xmp, 'x');
        m.Iptc.assign(k.Iptc, 'i');
        if (k.Comment) m.Comments.push_back(Bytes(k.Comment, 'c'));
        m.Icc.assign(k.Icc, 'p');
        if (!k.Fits) {
            EXPECT_THROW(SpliceJpegMetadata(bare, m), std::invalid_argument) << k.Name;
            continue;
        }
        const TFileBytes out = SpliceJpegMetadata(bare, m);
        const TJpegMetadata back = ReadJpegMetadata(out.data(), out.size());
        EXPECT_EQ(back.Exif, m.Exif) << k.Name;
        EXPECT_EQ(back.Xmp, m.Xmp) << k.Name;
        EXPECT_EQ(back.Iptc, m.Iptc) << k.Name;
        EXPECT_EQ(back.Comments, m.Comments) << k.Name;
        EXPECT_EQ(back.Icc, m.Icc) << k.Name;
    }

    // Streams that do not begin with SOI and a JFIF APP0.
    TJpegMetadata m;
    m.Comments.push_back(Text("c"));
    TFileBytes noJfif(bare);
    noJfif[6] = 'X';
    TFileBytes app1First(bare);
    app1First[3] = 0xE1;
    TFileBytes cut(bare.begin(), bare.begin() + 12);
    cut[5] = 200;  // an APP0 longer than the stream
    for (const TFileBytes& s : {noJfif, app1First, cut, TFileBytes{}, TFileBytes{0xFF, 0xD8}})
        EXPECT_THROW(SpliceJpegMetadata(s, m), std::invalid_argument);
}

TEST(JpegMarkers, IccColourSpace)
{
    EXPECT_EQ(IccColourSpaceOf(ReadBytes(photo::ColordProfile("AdobeRGB1998.icc"))),
              TIccColourSpace::Rgb);
    EXPECT_EQ(IccColourSpaceOf(photo::GreyProfile()), TIccColourSpace::Grey);
    EXPECT_EQ(IccColourSpaceOf(photo::CmykProfile()), TIccColourSpace::Cmyk);
    Bytes lab = ReadBytes(photo::ColordProfile("sRGB.icc"));
    std::copy_n("Lab ", 4, lab.begin() + 16);
    EXPECT_EQ(IccColourSpaceOf(lab), TIccColourSpace::Unknown);
    lab.resize(127);
    EXPECT_EQ(IccColourSpaceOf(lab), TIccColourSpace::Unknown);
    EXPECT_EQ(IccColourSpaceOf({}), TIccColourSpace::Unknown);
}
