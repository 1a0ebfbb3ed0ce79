#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The bytes of one file. Allocating does not zero them: a loader that fills
// gigabytes should not pay for a pass that is overwritten at once.
class TMyByteArray {
public:
    TMyByteArray() = default;
    TMyByteArray(const TMyByteArray&) = delete;
    TMyByteArray& operator=(const TMyByteArray&) = delete;
    ~TMyByteArray();

    std::uint8_t* data() { return FData; }
    const std::uint8_t* data() const { return FData; }
    std::size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }

    // Makes room for exactly `size` bytes; the content is unspecified.
    // Throws Failure("Out of memory") when the allocation fails.
    void allocate(std::size_t size);
    // Drops bytes from the end; never grows.
    void shrink(std::size_t size);

private:
    std::uint8_t* FData = nullptr;
    std::size_t FCapacity = 0;
    std::size_t FSize = 0;
};

// True when `name` denotes an existing file system object that is not a
// directory. Names shorter than 2 characters (not bytes) are never looked up.
bool FileExistsNotDir(const std::string& name);

// Fills `content` with every byte of the file `name`, uninterpreted.
// Throws Failure("File \"<name>\" does not exists.") when FileExistsNotDir
// fails. Returns false, with `content` empty, when the file exists but cannot
// be opened or read; the caller decides how to report it.
// The size is taken when the file is opened; a file that shrinks meanwhile
// yields what could be read.
// A large file is read in blocks, and `betweenBlocks` (when given) is called
// after each with the bytes read so far, so a window can stay responsive;
// when it returns false, reading ends there and `content` holds what was read.
bool LoadFileBytes(const std::string& name, TMyByteArray& content,
                   const std::function<bool(std::uint64_t bytesRead)>& betweenBlocks = {});

// The size LoadFileBytes would start from, or 0 when it cannot be had.
std::uint64_t FileSizeOrZero(const std::string& name);
