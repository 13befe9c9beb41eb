// POSIX cksum's CRC-32; see Crc32.h. A table of the 256 byte steps, made once.
#include "base/Crc32.h"

#include <array>

namespace {

constexpr uint32_t Polynomial = 0x04C11DB7u;

std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit) c = (c & 0x80000000u) ? (c << 1) ^ Polynomial : c << 1;
        table[i] = c;
    }
    return table;
}

const std::array<uint32_t, 256> Table = MakeTable();

inline uint32_t Step(uint32_t crc, uint8_t byte)
{
    return (crc << 8) ^ Table[(crc >> 24) ^ byte];
}

}  // namespace

uint32_t CksumCrc(const void* Data, size_t Size)
{
    const auto* bytes = static_cast<const uint8_t*>(Data);
    uint32_t crc = 0;
    for (size_t i = 0; i < Size; ++i) crc = Step(crc, bytes[i]);
    // The length follows the bytes, least significant byte first, as few as it needs.
    for (uint64_t n = Size; n != 0; n >>= 8) crc = Step(crc, uint8_t(n & 0xFF));
    return ~crc;
}
