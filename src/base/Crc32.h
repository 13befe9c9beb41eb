// The CRC-32 that POSIX cksum prints: polynomial 0x04C11DB7, most significant bit
// first, over the bytes and then their count, complemented. It decides a
// picture's shard, so any shell can reproduce it: printf '%s' NAME | cksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

uint32_t CksumCrc(const void* Data, size_t Size);
inline uint32_t CksumCrc(const std::string& Text)
{
    return CksumCrc(Text.data(), Text.size());
}
