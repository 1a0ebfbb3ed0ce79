#pragma once

#include "base/UniqueFd.h"
#include "io/ByteSource.h"

#include <cstdint>
#include <vector>

class ContentSink;

// A copy of a source that cannot seek (a pipe, a member of a zip), made so
// that a format that must jump about (a compound file) can read it in any
// order: its first bytes in memory, the rest in an unnamed temporary file,
// up to a limit. When the copy stops short (the limit, a full disk, a stop)
// read() still gives every byte once, the copy then the rest of the source,
// for reading it raw.
class SpooledCopy : public ByteSource {
public:
    // Copies `source` at once: up to `memoryBytes` held, beyond that in the
    // file, at most `limit` bytes in all.
    SpooledCopy(ByteSource& source, std::size_t memoryBytes, std::uint64_t limit, const ContentSink& sink);
    SpooledCopy(const SpooledCopy&) = delete;
    SpooledCopy& operator=(const SpooledCopy&) = delete;

    // True when the copy holds the source's every byte.
    bool whole() const { return FWhole; }
    // The bytes copied.
    std::uint64_t size() const { return FSize; }

    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override;
    bool complete() const override { return !FLost && FSource.complete(); }
    std::optional<std::uint64_t> randomAccessSize() override;
    std::size_t readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity) override;

private:
    bool copy(std::uint64_t limit, std::size_t memoryBytes, const ContentSink& sink);
    // Up to `capacity` copied bytes from `offset`; 0 past the copy or when
    // the file cannot be read back.
    std::size_t copied(std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity);

    ByteSource& FSource;
    // The copy is the file's first FFileSize bytes, then FHeld: without a
    // file, every byte is held; past memoryBytes they all move to the file.
    UniqueFd FFile;
    std::uint64_t FFileSize = 0;
    std::vector<std::uint8_t> FHeld;
    std::uint64_t FSize = 0;
    std::uint64_t FPosition = 0;  // of read()
    bool FWhole = false;
    bool FLost = false;  // a copied byte could not be read back
};
