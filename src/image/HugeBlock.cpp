/*
 * Maps zero-filled anonymous memory with 2 MiB of slack, rounds its start up to a 2 MiB boundary
 * and asks for huge pages; UnmapHugeBlock frees Mapped and MappedSize, not Data.
 */
#include "image/HugeBlock.h"

#include <sys/mman.h>

THugeBlock MapHugeBlock(size_t Bytes)
{
    constexpr size_t HugePage = size_t(2) << 20;
    THugeBlock block;
    // Sizes whose slack would overflow size_t get a null block.
    if (Bytes > SIZE_MAX - HugePage) return block;
    block.MappedSize = Bytes + HugePage;
    block.Mapped = mmap(nullptr, block.MappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block.Mapped == MAP_FAILED) return THugeBlock();
    // The extra HugePage bytes keep all Bytes inside the mapping after rounding up.
    block.Data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block.Mapped) + HugePage - 1) &
                                            ~uintptr_t(HugePage - 1));
    madvise(block.Data, Bytes, MADV_HUGEPAGE);  // a hint; without it the memory works all the same
    return block;
}

void UnmapHugeBlock(const THugeBlock& Block)
{
    if (Block.Mapped) munmap(Block.Mapped, Block.MappedSize);
}
