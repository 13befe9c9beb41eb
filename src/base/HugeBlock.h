// Large blocks of fresh memory for pictures, their files and their codec buffers.
// Touching fresh memory costs a page fault per 4 KiB page, and on some machines
// that costs more than decoding the picture, so large blocks are mapped on 2 MiB
// boundaries and offered to the kernel for huge pages: a 12-megapixel picture
// then takes about 20 faults instead of about 9000.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

// Blocks from this size on are worth mapping on their own.
constexpr size_t HugeBlockMin = size_t(2) << 20;

// Zero-filled memory of Bytes starting on a 2 MiB boundary; null when it cannot
// be had. Give it back with UnmapHugeBlock and the same Bytes.
uint8_t* MapHugeBlock(size_t Bytes);
void UnmapHugeBlock(void* Block, size_t Bytes);

// An allocator for vectors of plain values that are filled right after they are
// sized (a file read whole): large buffers come from MapHugeBlock, small ones
// from the heap, and new elements are left uninitialised instead of zeroed.
template <typename T>
struct THugeAllocator {
    using value_type = T;
    THugeAllocator() = default;
    template <typename U>
    THugeAllocator(const THugeAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        void* p = n * sizeof(T) >= HugeBlockMin ? MapHugeBlock(n * sizeof(T))
                                                : std::malloc(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept
    {
        if (n * sizeof(T) >= HugeBlockMin)
            UnmapHugeBlock(p, n * sizeof(T));
        else
            std::free(p);
    }
    template <typename U>
    void construct(U* p)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    bool operator==(const THugeAllocator&) const { return true; }
    bool operator!=(const THugeAllocator&) const { return false; }
};

// The bytes of a whole file, read or to be written.
using TFileBytes = std::vector<uint8_t, THugeAllocator<uint8_t>>;
