#include "base/LargeMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kHugePage = kHugePageBytes;

}  // namespace

void* AllocateLarge(std::size_t bytes) noexcept {
    if (bytes < kHugePage) return ::operator new(bytes, std::nothrow);
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    ::madvise(block, bytes, MADV_HUGEPAGE);  // a hint; without it the block works the same
    return block;
}

void* AllocateLargeZeroed(std::size_t bytes) noexcept {
    void* block = AllocateLarge(bytes);
    if (block && bytes < kHugePage) std::memset(block, 0, bytes);
    return block;
}

void FreeLarge(void* block, std::size_t bytes) noexcept {
    if (!block) return;
    if (bytes < kHugePage) {
        ::operator delete(block);
    } else {
        ::munmap(block, bytes);
    }
}

void ReleaseUnusedLarge(void* block, std::size_t bytes, std::size_t used) noexcept {
    constexpr std::uintptr_t kPage = 4096;
    if (!block || bytes < kHugePage || used >= bytes) return;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t from = (begin + used + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = begin + bytes;
    if (from < end) ::madvise(reinterpret_cast<void*>(from), end - from, MADV_DONTNEED);
}

void AdviseHugePages(void* block, std::size_t bytes) noexcept {
    if (!block || bytes < 2 * kHugePage) return;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t from = (begin + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
    const std::uintptr_t end = (begin + bytes) & ~std::uintptr_t{kHugePage - 1};
    if (from < end) ::madvise(reinterpret_cast<void*>(from), end - from, MADV_HUGEPAGE);
}
