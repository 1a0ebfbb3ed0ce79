/*
 * Buffers the first bytes of a source so they can be looked at and then read again. PeekableSource
 * fills a head buffer from its inner source in peek(); read() hands out that head first, then
 * reads on from the inner source. MemorySource reads through a view of bytes in memory, and
 * readAt() serves any range of the whole view.
 */
#include "io/ByteSource.h"

#include <algorithm>
#include <cstring>

std::string_view PeekableSource::peek(std::size_t count) {
    // Grows the head to the asked count, keeping the bytes already peeked; once the inner source
    // has ended, no more can come, so the head does not grow.
    if (FHeadCapacity < count && !FInnerEnded) {
        // Not zero-filled: a mailbox peeks at every part it reads.
        std::unique_ptr<std::uint8_t[]> grown = std::make_unique_for_overwrite<std::uint8_t[]>(count);
        if (FHeadSize > 0) std::memcpy(grown.get(), FHead.get(), FHeadSize);
        FHead = std::move(grown);
        FHeadCapacity = count;
    }
    // Loops because one inner read may give fewer bytes than asked; a 0 marks the end.
    while (FHeadSize < count && !FInnerEnded) {
        const std::size_t got = FInner.read(FHead.get() + FHeadSize, count - FHeadSize);
        FHeadSize += got;
        if (got == 0) FInnerEnded = true;
    }
    return {reinterpret_cast<const char*>(FHead.get()), std::min(count, FHeadSize)};
}

std::size_t PeekableSource::read(std::uint8_t* buffer, std::size_t capacity) {
    if (FHeadRead < FHeadSize) {
        const std::size_t count = std::min(capacity, FHeadSize - FHeadRead);
        std::memcpy(buffer, FHead.get() + FHeadRead, count);
        FHeadRead += count;
        return count;
    }
    // An end met while peeking is kept, so the inner source is not read past its end.
    if (FInnerEnded) return 0;
    return FInner.read(buffer, capacity);
}

std::size_t MemorySource::read(std::uint8_t* buffer, std::size_t capacity) {
    const std::size_t count = std::min(capacity, FBytes.size());
    std::memcpy(buffer, FBytes.data(), count);
    FBytes.remove_prefix(count);
    return count;
}

std::size_t ByteSource::readAt(std::uint64_t, std::uint8_t*, std::size_t) { return 0; }

void ReadToEnd(ByteSource& source) {
    std::uint8_t buffer[16384];
    while (source.read(buffer, sizeof buffer) > 0) {
    }
}

// Counts from the first byte, however much read() has taken: with 10 bytes, offset 7 and capacity
// 5, it copies 3.
std::size_t MemorySource::readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity) {
    if (offset >= FAll.size()) return 0;
    const std::size_t count = std::min<std::size_t>(capacity, FAll.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, FAll.data() + offset, count);
    return count;
}
