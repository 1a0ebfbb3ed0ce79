#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// A stream of bytes read once, from the start to the end, a block at a time:
// a file, a member of an archive, a decoded mail body. Readers of formats are
// sources over other sources; the scanner only ever sees blocks.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Copies up to `capacity` (> 0) bytes into `buffer` and returns how many;
    // 0 only at the end. A source that cannot go on (a read error, damaged
    // data, a limit reached) ends early: it returns 0 and complete() is false.
    // Never throws Failure for the data's sake; a decoder's damage is not the
    // run's failure.
    virtual std::size_t read(std::uint8_t* buffer, std::size_t capacity) = 0;

    // False once the source ended before all of its data could be had.
    virtual bool complete() const { return true; }

    // The size of a source whose bytes can also be had in any order through
    // readAt() (a regular file, bytes in memory), or nullopt (a pipe, a
    // decoded stream).
    virtual std::optional<std::uint64_t> randomAccessSize() { return std::nullopt; }
    // Up to `capacity` bytes from `offset` counted from the first byte,
    // whatever read() has taken so far; only where randomAccessSize() has a
    // value. 0 at or past the end, or when the bytes cannot be had.
    virtual std::size_t readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity);
};

// A source whose first bytes can be looked at before they are read, so a
// reader can tell a format by its content. The bytes looked at are read
// again by read().
class PeekableSource : public ByteSource {
public:
    explicit PeekableSource(ByteSource& inner) : FInner(inner) {}

    // Up to `count` first bytes (fewer only when the source is shorter).
    // Only valid before the first read().
    std::string_view peek(std::size_t count);

    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override;
    bool complete() const override { return FInner.complete(); }
    std::optional<std::uint64_t> randomAccessSize() override { return FInner.randomAccessSize(); }
    std::size_t readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity) override {
        return FInner.readAt(offset, buffer, capacity);
    }

private:
    ByteSource& FInner;
    std::unique_ptr<std::uint8_t[]> FHead;  // peeked, not yet read
    std::size_t FHeadSize = 0;
    std::size_t FHeadCapacity = 0;
    std::size_t FHeadRead = 0;
    bool FInnerEnded = false;
};

// A source over bytes already in memory.
// Reads `source` to its end and drops what it gives: a decoder still makes
// its checks and a limit still applies to what is passed over.
void ReadToEnd(ByteSource& source);

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : FAll(bytes), FBytes(bytes) {}
    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override;
    std::optional<std::uint64_t> randomAccessSize() override { return FAll.size(); }
    std::size_t readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity) override;

private:
    std::string_view FAll;
    std::string_view FBytes;  // not read yet
};
