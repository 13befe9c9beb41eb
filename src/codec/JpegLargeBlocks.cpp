// libjpeg takes its large blocks (the whole-picture coefficient buffers of
// progressive files, its strip buffers) from its system layer, jpeg_get_large
// and jpeg_free_large, which the library itself implements with malloc and free.
// The library calls them through the dynamic linker, so these definitions take
// their place in every program linked with this file: blocks of HugeBlockMin and
// up come mapped for huge pages, which makes a large progressive picture decode
// about a third faster where page faults are dear. Each block starts with a
// header that says how it was obtained, so freeing never depends on the size the
// library passes back. Should a build of the library bind its own definitions,
// those are used and nothing else changes.
//
// Nothing calls these by name, so the build links this file whole into every
// program (a static library's member would otherwise be left out).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "base/HugeBlock.h"

namespace {
struct alignas(alignof(std::max_align_t)) TLargeHeader {
    size_t MappedBytes;  // 0: the block came from malloc
};
}  // namespace

extern "C" void* jpeg_get_large(j_common_ptr, size_t Size)
{
    if (Size > SIZE_MAX - sizeof(TLargeHeader)) return nullptr;
    const size_t total = Size + sizeof(TLargeHeader);
    const bool mapped = total >= HugeBlockMin;
    void* start = mapped ? MapHugeBlock(total) : std::malloc(total);
    if (!start) return nullptr;
    auto* header = new (start) TLargeHeader{mapped ? total : 0};
    return header + 1;
}

extern "C" void jpeg_free_large(j_common_ptr, void* Object, size_t)
{
    if (!Object) return;
    TLargeHeader* header = static_cast<TLargeHeader*>(Object) - 1;
    if (header->MappedBytes)
        UnmapHugeBlock(header, header->MappedBytes);
    else
        std::free(header);
}
