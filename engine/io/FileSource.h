#pragma once

#include "io/ByteSource.h"
#include "base/UniqueFd.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// True when `name` denotes an existing file system object that is not a
// directory. Names whose full path (a relative name taken against the working
// folder) is shorter than 2 characters are never looked up; characters are
// counted where the name is UTF-8, bytes where it is not.
bool FileExistsNotDir(const std::string& name);

// Which file a name led to when it was looked at.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What one look at an existing file tells: the size it states, for progress
// only, or 0 when it has none (a pipe, a /proc file), and which file it is.
struct ExistingFile {
    std::uint64_t statedSize = 0;
    FileIdentity identity;
    bool regular = false;  // else its size says nothing: a pipe, a device
};

// Throws Failure(FileDoesNotExist) when FileExistsNotDir(name) is false.
ExistingFile RequireFileExistsNotDir(const std::string& name);

// One chosen file, read from the start to the end of file whatever size it
// states, so pipes, /dev/stdin and /proc files give their bytes. Bytes are
// delivered uninterpreted.
class FileSource : public ByteSource {
public:
    // Throws as RequireFileExistsNotDir(name). A file that exists but cannot be
    // opened (a socket, no permission) gives a source that is not opened().
    // A FIFO without a writer opens at once and reads as empty.
    explicit FileSource(const std::string& name);

    bool opened() const { return FOpened; }
    // Reads the first bytes now, up to `upTo`, for read() to give later: a
    // small file is read ahead on another thread. A regular file that gives
    // fewer, just the size it states, has ended there. A file that ended is
    // held whole and its descriptor closed here, on the thread that read
    // it: the reading thread is spared a close for each of many small
    // files. Call before the first read(), at most once.
    void preload(std::size_t upTo);
    // Ends early, not complete(), when a read fails.
    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override;
    bool complete() const override { return !FFailed; }
    // A regular file's bytes can be had in any order; bytesRead() counts
    // only those read() delivered, the progress through the file.
    std::optional<std::uint64_t> randomAccessSize() override;
    std::size_t readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity) override;
    // May be asked from another thread than the one reading.
    std::uint64_t bytesRead() const { return FBytesRead.load(std::memory_order_relaxed); }

private:
    // One read(2), EINTR and a FIFO's EAGAIN waited out; -1 on failure.
    ssize_t readOnce(std::uint8_t* buffer, std::size_t capacity);

    UniqueFd FFd;
    std::optional<std::uint64_t> FRegularSize;  // as stated when opened: a regular file's
    std::atomic<std::uint64_t> FBytesRead{0};
    std::vector<std::uint8_t> FPreloaded;  // kept for readAt() when held whole
    std::size_t FPreloadedTaken = 0;
    bool FOpened = false;
    bool FHeldWhole = false;  // FPreloaded is the whole file; no descriptor
    bool FFailed = false;
    bool FEnded = false;
};
