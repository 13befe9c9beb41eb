#include "base/HugeBlock.h"

#include <sys/mman.h>

namespace {
constexpr size_t HugePage = size_t(2) << 20;
// The length mapped for a block: whole huge pages, so that its last part is one
// too (a huge page is only used where the whole of it lies in the mapping).
size_t MappedLength(size_t Bytes)
{
    return (Bytes + HugePage - 1) & ~(HugePage - 1);
}
}  // namespace

uint8_t* MapHugeBlock(size_t Bytes)
{
    if (Bytes == 0 || Bytes > SIZE_MAX - 2 * HugePage) return nullptr;
    const size_t length = MappedLength(Bytes);
    // Map a huge page more than asked and keep the part that starts on a boundary.
    const size_t mappedLength = length + HugePage;
    void* mapped =
        mmap(nullptr, mappedLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + HugePage - 1) & ~uintptr_t(HugePage - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    const uintptr_t end = start + mappedLength;
    if (end > aligned + length)
        munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    auto* block = reinterpret_cast<uint8_t*>(aligned);
    madvise(block, length, MADV_HUGEPAGE);  // a hint; without it the memory works all the same
    return block;
}

void UnmapHugeBlock(void* Block, size_t Bytes)
{
    if (Block) munmap(Block, MappedLength(Bytes));
}
