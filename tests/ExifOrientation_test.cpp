// EXIF Orientation: every value in both byte orders from files exiftool wrote,
// agreeing with exiftool's own reading, and hand-made TIFF structures for the
// types, values and damage that count as upright.
#include "codec/ExifOrientation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PhotoFixtures.h"
#include "TestUtil.h"
#include "codec/JpegMarkers.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct TEntry {
    uint16_t Tag, Type;
    uint32_t Count, Value;  // the value field, a SHORT in its first two bytes
};

// A TIFF structure with IFD0 at offset 8 holding the entries.
Bytes Tiff(bool big, const std::vector<TEntry>& entries, uint32_t ifdOffset = 8)
{
    Bytes t;
    auto u16 = [&](uint32_t v) {
        if (big)
            t.insert(t.end(), {uint8_t(v >> 8), uint8_t(v)});
        else
            t.insert(t.end(), {uint8_t(v), uint8_t(v >> 8)});
    };
    auto u32 = [&](uint32_t v) {
        if (big) {
            u16(v >> 16);
            u16(v & 0xFFFF);
        } else {
            u16(v & 0xFFFF);
            u16(v >> 16);
        }
    };
    const uint8_t mark = big ? 'M' : 'I';
    t.insert(t.end(), {mark, mark});
    u16(42);
    u32(ifdOffset);
    u16(uint32_t(entries.size()));
    for (const TEntry& e : entries) {
        u16(e.Tag);
        u16(e.Type);
        u32(e.Count);
        if (e.Type == 3) {
            u16(e.Value);
            u16(0);
        } else
            u32(e.Value);
    }
    u32(0);  // no next IFD
    return t;
}

int32_t Orientation(const Bytes& b)
{
    return ExifOrientation(b.data(), b.size());
}

}  // namespace

TEST(ExifOrientation, ExiftoolFilesBothByteOrders)
{
    ASSERT_TRUE(HaveTool("exiftool")) << "exiftool is installed by scripts/deps.sh";
    TTempDir dir;
    std::vector<photo::TTagJob> jobs;
    for (const std::string order : {"II", "MM"})
        for (int value = 1; value <= 8; ++value) {
            const std::string path = dir / (order + std::to_string(value) + ".jpg");
            WritePhotoJpeg(path, 16, 8);
            // Tags before and after Orientation, so that it is not the only entry.
            jobs.push_back({path,
                            {"-ExifByteOrder=" + order, "-Orientation=" + std::to_string(value),
                             "-Make=Quorvia", "-Artist=Ann"}});
        }
    photo::WriteTagsAll(jobs);
    std::vector<std::string> paths;
    for (const auto& job : jobs) paths.push_back(job.Path);
    const std::vector<std::string> exiftoolSays = photo::TagOfAll(paths, "Orientation");
    ASSERT_EQ(exiftoolSays.size(), jobs.size());
    for (size_t k = 0; k < jobs.size(); ++k) {
        const std::string order = k < 8 ? "II" : "MM";
        const int value = int(k % 8) + 1;
        const Bytes file = ReadBytes(jobs[k].Path);
        const TJpegMetadata m = ReadJpegMetadata(file.data(), file.size());
        ASSERT_FALSE(m.Exif.empty());
        EXPECT_EQ(std::string(m.Exif.begin(), m.Exif.begin() + 2), order);
        EXPECT_EQ(Orientation(m.Exif), value) << order;
        EXPECT_EQ(exiftoolSays[k], std::to_string(value)) << order;
    }
    // A photo without EXIF is upright.
    WritePhotoJpeg(dir / "plain.jpg", 16, 8);
    const Bytes plain = ReadBytes(dir / "plain.jpg");
    EXPECT_EQ(Orientation(ReadJpegMetadata(plain.data(), plain.size()).Exif), 1);
}

TEST(ExifOrientation, ValuesTypesAndDamage)
{
    const TEntry make{0x010F, 2, 4, 0x41424300};
    struct TCase {
        const char* Name;
        Bytes Exif;
        int32_t Expected;
    };
    std::vector<TCase> cases;
    for (const bool big : {false, true}) {
        for (uint32_t v = 0; v <= 9; ++v)
            cases.push_back(
                {"short", Tiff(big, {make, {0x0112, 3, 1, v}}), v >= 1 && v <= 8 ? int32_t(v) : 1});
        cases.push_back({"long", Tiff(big, {{0x0112, 4, 1, 6}}), 6});
        cases.push_back({"short 65535", Tiff(big, {{0x0112, 3, 1, 0xFFFF}}), 1});
        cases.push_back({"long 2^32 - 1", Tiff(big, {{0x0112, 4, 1, 0xFFFFFFFF}}), 1});
        cases.push_back({"long above 2^16 + 6", Tiff(big, {{0x0112, 4, 1, 0x10006}}), 1});
        cases.push_back({"ascii type", Tiff(big, {{0x0112, 2, 1, 6}}), 1});
        cases.push_back({"two values", Tiff(big, {{0x0112, 3, 2, 6}}), 1});
        cases.push_back({"no values", Tiff(big, {{0x0112, 3, 0, 6}}), 1});
        cases.push_back({"no tag", Tiff(big, {make}), 1});
        cases.push_back({"IFD offset below the header", Tiff(big, {{0x0112, 3, 1, 6}}, 4), 1});
        cases.push_back({"IFD offset past the end", Tiff(big, {{0x0112, 3, 1, 6}}, 4000), 1});
        cases.push_back({"IFD offset 2^32 - 1", Tiff(big, {{0x0112, 3, 1, 6}}, 0xFFFFFFFF), 1});
    }
    // Byte order marks that do not match the data are read as written: "II" with
    // big-endian numbers is not a TIFF header (42 reads as 10752).
    Bytes mixed = Tiff(true, {{0x0112, 3, 1, 6}});
    mixed[0] = mixed[1] = 'I';
    cases.push_back({"mixed order", mixed, 1});
    Bytes bad = Tiff(false, {{0x0112, 3, 1, 6}});
    bad[2] = 43;
    cases.push_back({"not 42", bad, 1});
    bad = Tiff(false, {{0x0112, 3, 1, 6}});
    bad[0] = 'X';
    cases.push_back({"no order mark", bad, 1});
    // More entries announced than there are bytes: the entries that are there count.
    Bytes many = Tiff(false, {make, {0x0112, 3, 1, 8}});
    many[8] = 0xFF;
    many[9] = 0xFF;
    cases.push_back({"65535 entries announced", many, 8});
    many.resize(8 + 2 + 12 + 11);  // the Orientation entry cut by one byte
    cases.push_back({"entry cut short", many, 1});

    for (const TCase& k : cases) EXPECT_EQ(Orientation(k.Exif), k.Expected) << k.Name;
    // Every prefix of a valid structure is safe.
    const Bytes whole = Tiff(true, {make, {0x0112, 3, 1, 3}});
    for (size_t n = 0; n <= whole.size(); ++n) {
        const int32_t o = ExifOrientation(whole.data(), n);
        EXPECT_TRUE(o == 1 || (o == 3 && n >= 8 + 2 + 24)) << n;
    }
    EXPECT_EQ(ExifOrientation(nullptr, 100), 1);
}
