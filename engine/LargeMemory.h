#pragma once

#include <cstddef>
#include <new>

// Memory for the engine's big blocks (a file's bytes, the result list's
// table). Blocks of 2 MiB and more come straight from mmap with transparent
// huge pages requested: far fewer page faults while filling them, and far
// fewer TLB misses while probing them at random. Smaller blocks use new.

// Returns nullptr when the memory cannot be had.
void* AllocateLarge(std::size_t bytes) noexcept;
// `bytes` must be what was asked of AllocateLarge.
void FreeLarge(void* block, std::size_t bytes) noexcept;

// A standard allocator over AllocateLarge, for containers that grow large.
template <typename T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <typename U>
    LargeAllocator(const LargeAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        void* block = AllocateLarge(count * sizeof(T));
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t count) noexcept { FreeLarge(block, count * sizeof(T)); }

    template <typename U>
    bool operator==(const LargeAllocator<U>&) const noexcept { return true; }
};
