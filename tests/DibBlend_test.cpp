// BlendConstant: D = S + floor((F - S) * Level / 256) on every path, every level,
// every depth with a routine; row extents, gaps and in-place use.
#include "image/DibBlend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// The formula with the rounding written out, independent of any shift.
uint8_t Expected(int F, int S, int Level)
{
    return uint8_t(S + int(std::floor((F - S) * double(Level) / 256.0)));
}

std::vector<TBlendPath> Paths()
{
    std::vector<TBlendPath> paths;
    for (TBlendPath p : {TBlendPath::Formula, TBlendPath::Word32, TBlendPath::Sse2,
                         TBlendPath::Avx2, TBlendPath::Auto})
        if (BlendPathAvailable(p)) paths.push_back(p);
    return paths;
}

const char* Name(TBlendPath p)
{
    switch (p) {
        case TBlendPath::Auto:
            return "Auto";
        case TBlendPath::Formula:
            return "Formula";
        case TBlendPath::Word32:
            return "Word32";
        case TBlendPath::Sse2:
            return "Sse2";
        case TBlendPath::Avx2:
            return "Avx2";
    }
    return "?";
}

void FillRandom(TDibImage& image, std::mt19937& rng)
{
    for (uint32_t i = 0; i < image.SizeImage(); ++i) image.Bits[i] = uint8_t(rng());
}

}  // namespace

TEST(DibBlend, DocumentedValues)
{
    struct Case {
        int f, s, level, d;
    } cases[] = {
        {0, 10, 13, 9},     {10, 0, 13, 0},       {255, 0, 128, 127},   {0, 255, 128, 127},
        {200, 100, 0, 100}, {200, 100, 256, 200}, {200, 100, 255, 199}, {100, 200, 255, 100},
    };
    for (TBlendPath path : Paths())
        for (const Case& c : cases) {
            // Placed at every byte of a word and of a vector step.
            for (size_t at = 0; at < 40; ++at) {
                std::vector<uint8_t> f(40, 77), s(40, 77), d(40);
                f[at] = uint8_t(c.f);
                s[at] = uint8_t(c.s);
                BlendByteRow(d.data(), f.data(), s.data(), d.size(), c.level, path);
                ASSERT_EQ(d[at], c.d) << Name(path) << " " << c.f << " " << c.s << " " << c.level;
            }
        }
}

// Every (F, S) pair at every byte position of a word, for every level from 0 to
// 256, on every path: the rows are the 65536 pairs in a row, shifted by 0..3 bytes.
TEST(DibBlend, EveryPairEveryLevelEveryPath)
{
    const size_t pairs = 65536;
    for (size_t shift = 0; shift < 4; ++shift) {
        std::vector<uint8_t> f(pairs + shift, 0x5A), s(pairs + shift, 0xA5);
        for (size_t p = 0; p < pairs; ++p) {
            f[p + shift] = uint8_t(p);
            s[p + shift] = uint8_t((p >> 8) + p);  // S runs against F so lanes see all pairs
        }
        std::vector<uint8_t> expected(f.size()), d(f.size());
        for (int level = 0; level <= 256; ++level) {
            for (size_t i = 0; i < f.size(); ++i) expected[i] = Expected(f[i], s[i], level);
            for (TBlendPath path : Paths()) {
                BlendByteRow(d.data(), f.data(), s.data(), d.size(), level, path);
                ASSERT_EQ(d, expected) << Name(path) << " level " << level << " shift " << shift;
            }
        }
    }
}

// Short rows and row ends: every length up to 80 at every start offset, bytes after
// the count untouched, in place on either source the same as into a third row.
TEST(DibBlend, ShortRowsTailsAndInPlace)
{
    std::mt19937 rng(7);
    for (TBlendPath path : Paths())
        for (int level : {0, 1, 13, 127, 128, 200, 255, 256})
            for (size_t offset = 0; offset < 4; ++offset)
                for (size_t n = 0; n <= 80; ++n) {
                    std::vector<uint8_t> f(offset + n + 8), s(f.size());
                    for (auto& b : f) b = uint8_t(rng());
                    for (auto& b : s) b = uint8_t(rng());
                    std::vector<uint8_t> d(f.size(), 0xEE);
                    BlendByteRow(d.data() + offset, f.data() + offset, s.data() + offset, n, level,
                                 path);
                    for (size_t i = 0; i < d.size(); ++i) {
                        const bool inside = i >= offset && i < offset + n;
                        ASSERT_EQ(d[i], inside ? Expected(f[i], s[i], level) : 0xEE)
                            << Name(path) << " n " << n << " offset " << offset << " i " << i;
                    }
                    std::vector<uint8_t> onSecond = s, onFirst = f;
                    BlendByteRow(onSecond.data() + offset, f.data() + offset,
                                 onSecond.data() + offset, n, level, path);
                    BlendByteRow(onFirst.data() + offset, onFirst.data() + offset,
                                 s.data() + offset, n, level, path);
                    for (size_t i = offset; i < offset + n; ++i) {
                        ASSERT_EQ(onSecond[i], d[i]) << Name(path) << " n " << n;
                        ASSERT_EQ(onFirst[i], d[i]) << Name(path) << " n " << n;
                    }
                }
}

// A level outside 0..256 is taken as the nearer end on every path, so nothing wraps.
TEST(DibBlend, LevelOutsideRangeIsClamped)
{
    std::vector<uint8_t> f(100), s(100);
    for (size_t i = 0; i < f.size(); ++i) {
        f[i] = uint8_t(i * 37);
        s[i] = uint8_t(255 - i * 11);
    }
    for (TBlendPath path : Paths())
        for (int32_t level : {-13, -1, INT32_MIN, 257, 1000, 65536 + 128, INT32_MAX}) {
            std::vector<uint8_t> d(f.size());
            BlendByteRow(d.data(), f.data(), s.data(), d.size(), level, path);
            EXPECT_EQ(d, level < 0 ? s : f) << Name(path) << " level " << level;
        }
}

// Images of 8, 24 and 32 bits: exactly BytesPerRow - Gap bytes of each row are
// mixed (the fourth byte of a 32-bit pixel and 8-bit indices like any byte), the
// gap bytes keep their values, and Dest may be Second.
TEST(DibBlend, ImagesMixRowExtentOnly)
{
    std::mt19937 rng(99);
    struct Case {
        int32_t width, height;
        uint8_t bpp;
    } cases[] = {{1, 3, 24}, {5, 4, 24}, {7, 2, 8}, {3, 3, 32}, {40, 3, 24}, {0, 3, 24}};
    for (const Case& c : cases)
        for (int level : {0, 77, 255, 256}) {
            TDibImage first, second, dest;
            first.Allocate(c.width, c.height, c.bpp);
            second.Allocate(c.width, c.height, c.bpp);
            dest.Allocate(c.width, c.height, c.bpp);
            FillRandom(first, rng);
            FillRandom(second, rng);
            FillRandom(dest, rng);
            const std::vector<uint8_t> before(dest.Bits, dest.Bits + dest.SizeImage());
            BlendConstant(dest, first, second, level);
            for (int32_t r = 0; r < dest.AbsHeight; ++r)
                for (int32_t i = 0; i < dest.BytesPerRow; ++i) {
                    const size_t at = size_t(r) * dest.BytesPerRow + i;
                    const uint8_t want = i < dest.BytesPerRow - dest.Gap
                                             ? Expected(first.Bits[at], second.Bits[at], level)
                                             : before[at];
                    ASSERT_EQ(dest.Bits[at], want) << c.width << "x" << int(c.bpp) << " row " << r
                                                   << " byte " << i << " level " << level;
                }
            // In place on Second: the same pixel bytes.
            BlendConstant(second, first, second, level);
            for (int32_t r = 0; r < dest.AbsHeight && c.width > 0; ++r)
                ASSERT_EQ(std::memcmp(second.Rows[r], dest.Rows[r], dest.BytesPerRow - dest.Gap),
                          0);
        }
}

TEST(DibBlend, DepthsWithoutRoutineAndEmptyImages)
{
    for (uint8_t bpp : {1, 4}) {
        TDibImage first, second, dest;
        first.Allocate(9, 2, bpp);
        second.Allocate(9, 2, bpp);
        dest.Allocate(9, 2, bpp);
        std::memset(first.Bits, 0xFF, first.SizeImage());
        std::memset(dest.Bits, 0x3C, dest.SizeImage());
        BlendConstant(dest, first, second, 256);
        for (uint32_t i = 0; i < dest.SizeImage(); ++i) ASSERT_EQ(dest.Bits[i], 0x3C);
    }
    TDibImage noRows, noRows2;
    noRows.Allocate(5, 0, 24);
    noRows2.Allocate(5, 0, 24);
    BlendConstant(noRows, noRows2, noRows2, 128);
    TDibImage never;  // never allocated: no depth with a routine
    BlendConstant(never, never, never, 128);
}

TEST(DibBlend, MismatchedSourcesAreRefused)
{
    TDibImage dest, narrow, shorter, deep;
    dest.Allocate(4, 4, 24);
    narrow.Allocate(3, 4, 24);
    shorter.Allocate(4, 3, 24);
    deep.Allocate(4, 4, 32);
    EXPECT_THROW(BlendConstant(dest, narrow, dest, 128), std::invalid_argument);
    EXPECT_THROW(BlendConstant(dest, dest, shorter, 128), std::invalid_argument);
    EXPECT_THROW(BlendConstant(dest, deep, dest, 128), std::invalid_argument);
    TDibImage dest16, wide16;
    dest16.Allocate(2, 2, 16);
    wide16.Allocate(3, 2, 16);
    EXPECT_THROW(BlendConstant(dest16, wide16, dest16, 128), std::invalid_argument);
}

// 16 bits: each channel of the layout is mixed by the formula as one number (6-bit
// green too), bits outside the masks come out 0, and rows of 1, 2, 3 pixels behave
// like long ones.
TEST(DibBlend, SixteenBitChannels)
{
    struct Layout {
        uint8_t red, green, blue;
    } layouts[] = {{0, 0, 0} /* 5-5-5 */, {5, 6, 5}, {4, 4, 4}};
    std::mt19937 rng(5);
    for (const Layout& layout : layouts)
        for (int32_t width : {1, 2, 3, 9})
            for (int level = 0; level <= 256; level += 3) {
                TDibImage first, second, dest;
                for (TDibImage* image : {&first, &second, &dest})
                    image->AllocateEx(width, 2, 16, layout.red, layout.green, layout.blue);
                FillRandom(first, rng);
                FillRandom(second, rng);
                BlendConstant(dest, first, second, level);
                const uint32_t masks[3] = {dest.BlueMask(), dest.GreenMask(), dest.RedMask()};
                for (int32_t r = 0; r < 2; ++r)
                    for (int32_t x = 0; x < width; ++x) {
                        const uint32_t vf = first.Rows16(r)[x], vs = second.Rows16(r)[x];
                        uint32_t want = 0;
                        for (uint32_t mask : masks) {
                            const int shift = __builtin_ctz(mask);
                            const int f = int((vf & mask) >> shift), s = int((vs & mask) >> shift);
                            const int d = s + int(std::floor((f - s) * double(level) / 256.0));
                            want |= uint32_t(d) << shift;
                        }
                        ASSERT_EQ(dest.Rows16(r)[x], want) << "green mask " << masks[1] << " width "
                                                           << width << " level " << level;
                    }
            }

    // 5-5-5 with bit 15 set in both sources still gives bit 15 clear.
    TDibImage first, second;
    first.Allocate(3, 1, 16);
    second.Allocate(3, 1, 16);
    for (int x = 0; x < 3; ++x) first.Rows16(0)[x] = second.Rows16(0)[x] = 0xFFFF;
    BlendConstant(second, first, second, 100);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(second.Rows16(0)[x], 0x7FFF);
}
