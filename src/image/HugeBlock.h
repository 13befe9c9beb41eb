// Large blocks of fresh memory for pictures and their codec buffers. Touching
// fresh memory costs a page fault per 4 KiB page, and on some machines that costs
// more than decoding the picture, so large blocks are mapped on 2 MiB boundaries
// and offered to the kernel for huge pages: a 12-megapixel picture then takes
// about 20 faults instead of about 9000.
#pragma once

#include <cstddef>
#include <cstdint>

// Blocks from this size on are worth mapping on their own.
constexpr size_t HugeBlockMin = size_t(4) << 20;

struct THugeBlock {
    uint8_t* Data = nullptr;  // zero-filled, 2 MiB aligned; null when mapping failed
    void* Mapped = nullptr;   // the whole mapping, for UnmapHugeBlock
    size_t MappedSize = 0;
};

THugeBlock MapHugeBlock(size_t Bytes);
void UnmapHugeBlock(const THugeBlock& Block);
