// Large blocks: aligned, zero-filled, usable to their last byte, and given back
// whole; the file-bytes vector keeps what it is given across its two kinds of
// buffer.
#include "base/HugeBlock.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>

namespace {

// Whether any page of [p, p + n) is mapped.
bool AnyPageMapped(const void* p, size_t n)
{
    unsigned char v[1];
    for (size_t off = 0; off < n; off += 4096) {
        errno = 0;
        if (mincore(const_cast<uint8_t*>(static_cast<const uint8_t*>(p) + off), 1, v) == 0)
            return true;
        if (errno != ENOMEM) return true;
    }
    return false;
}

}  // namespace

TEST(HugeBlock, AlignedZeroedAndGivenBackWhole)
{
    for (const size_t bytes :
         {HugeBlockMin, HugeBlockMin + 1, size_t(3) << 20, (size_t(9) << 20) + 12345}) {
        SCOPED_TRACE(bytes);
        uint8_t* block = MapHugeBlock(bytes);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (size_t(2) << 20), 0u);
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[bytes - 1], 0);
        block[0] = 1;
        block[bytes - 1] = 2;
        UnmapHugeBlock(block, bytes);
        // Nothing is left up to the next huge-page boundary either.
        const size_t huge = size_t(2) << 20;
        EXPECT_FALSE(AnyPageMapped(block, (bytes + huge - 1) / huge * huge));
    }
    EXPECT_EQ(MapHugeBlock(0), nullptr);
    EXPECT_EQ(MapHugeBlock(SIZE_MAX), nullptr);
}

TEST(HugeBlock, FileBytesKeepTheirContentsAcrossBufferKinds)
{
    TFileBytes bytes;
    for (size_t i = 0; i < 100; ++i) bytes.push_back(uint8_t(i));
    bytes.resize(HugeBlockMin + 100);  // from the heap into a mapped block
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(bytes[i], uint8_t(i));
    bytes[HugeBlockMin + 99] = 7;
    TFileBytes copy(bytes);
    bytes.clear();
    bytes.shrink_to_fit();
    EXPECT_EQ(copy[HugeBlockMin + 99], 7);
    EXPECT_EQ(copy[99], 99);
}
