#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

// Memory for the engine's big blocks (the result list's entries and table,
// the collator's records). Blocks of 2 MiB and more come straight from mmap with transparent
// huge pages requested: far fewer page faults while filling them, and far
// fewer TLB misses while probing them at random. Smaller blocks use new.

// Blocks of this size and more come from mmap.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Returns nullptr when the memory cannot be had.
void* AllocateLarge(std::size_t bytes) noexcept;
// The same, every byte zero; fresh pages from mmap are zero already, so a
// large block is not written twice.
void* AllocateLargeZeroed(std::size_t bytes) noexcept;
// `bytes` must be what was asked of AllocateLarge.
void FreeLarge(void* block, std::size_t bytes) noexcept;
// Hands the whole pages of a block from AllocateLarge that lie past its
// first `used` bytes back to the kernel; the block stays its owner's, and
// those pages read as zero when touched again. Small blocks keep theirs.
void ReleaseUnusedLarge(void* block, std::size_t bytes, std::size_t used) noexcept;
// Asks for huge pages in the whole huge pages inside `bytes` at `block`,
// memory not from AllocateLarge (a std::vector's) and not touched yet: a
// page fault then provides 2 MiB instead of 4 KiB. A hint only.
void AdviseHugePages(void* block, std::size_t bytes) noexcept;
// Makes room in `items` for `count` elements, a large room in huge pages.
template <typename T>
void ReserveInHugePages(std::vector<T>& items, std::size_t count) {
    if (items.capacity() >= count) return;
    items.reserve(count);
    AdviseHugePages(items.data() + items.size(), (items.capacity() - items.size()) * sizeof(T));
}

// Owns one block from AllocateLarge.
template <typename T>
class LargeBlock {
public:
    LargeBlock() = default;
    // Throws std::bad_alloc when the memory cannot be had.
    LargeBlock(std::size_t count, bool zeroed) : FCount(count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        void* block = zeroed ? AllocateLargeZeroed(count * sizeof(T)) : AllocateLarge(count * sizeof(T));
        if (!block && count > 0) throw std::bad_alloc();
        FData = static_cast<T*>(block);
    }
    LargeBlock(LargeBlock&& other) noexcept
        : FData(std::exchange(other.FData, nullptr)), FCount(std::exchange(other.FCount, 0)) {}
    LargeBlock& operator=(LargeBlock&& other) noexcept {
        if (this != &other) {
            FreeLarge(FData, FCount * sizeof(T));
            FData = std::exchange(other.FData, nullptr);
            FCount = std::exchange(other.FCount, 0);
        }
        return *this;
    }
    ~LargeBlock() { FreeLarge(FData, FCount * sizeof(T)); }

    // Ownership handed over: the caller's memory, as AllocateLarge gave it.
    T* release() noexcept {
        FCount = 0;
        return std::exchange(FData, nullptr);
    }
    // Owns `count` elements at `data`: a block release() gave up, or a part
    // of one of kHugePageBytes or more (mmap's, which may be freed in parts)
    // that is itself that large and starts at a page.
    static LargeBlock adopt(T* data, std::size_t count) noexcept {
        LargeBlock block;
        block.FData = data;
        block.FCount = count;
        return block;
    }

    T* data() const { return FData; }
    std::size_t size() const { return FCount; }
    T& operator[](std::size_t i) const { return FData[i]; }

private:
    T* FData = nullptr;
    std::size_t FCount = 0;
};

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
