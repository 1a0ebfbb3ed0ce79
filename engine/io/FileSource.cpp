#include "io/FileSource.h"

#include "base/Failure.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace {

// The length of `name` in characters where it is UTF-8, each other byte
// counted as one: a name in another encoding still has a length.
std::size_t characterCount(const std::string& name) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < name.size(); ++count) {
        const auto lead = static_cast<unsigned char>(name[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                           : (lead >> 3) == 0x1E ? 4 : 1;
        if (i + length > name.size()) length = 1;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) length = 1;
        }
        i += length;
    }
    return count;
}


// stat() of `name` where FileExistsNotDir may look it up; nothing when it
// may not, does not exist, or is a directory.
std::optional<struct stat> statOfFileNotDir(const std::string& name) {
    if (name.empty()) return std::nullopt;
    // A relative name's full path is the working folder, a slash and the
    // name: never shorter than 2 characters, so it need not be made (one
    // getcwd for each of many small files).
    if (name.front() == '/' && characterCount(name) < 2) return std::nullopt;
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
    return info;
}

}  // namespace

bool FileExistsNotDir(const std::string& name) { return statOfFileNotDir(name).has_value(); }

ExistingFile RequireFileExistsNotDir(const std::string& name) {
    const std::optional<struct stat> info = statOfFileNotDir(name);
    if (!info) throw Failure(FailureKind::FileDoesNotExist, {.file = name});
    const bool regular = S_ISREG(info->st_mode);
    return {regular ? static_cast<std::uint64_t>(info->st_size) : 0,
            {static_cast<std::uint64_t>(info->st_dev), static_cast<std::uint64_t>(info->st_ino)}, regular};
}

FileSource::FileSource(const std::string& name) {
    // O_NONBLOCK keeps the open of a FIFO without a writer from hanging; the
    // reads then block as usual, so a pipe is read to its end. The file is
    // opened first and looked at through its descriptor: one call instead
    // of three for each of many small files.
    FFd = UniqueFd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!FFd) {
        RequireFileExistsNotDir(name);  // throws unless it exists but cannot be opened
        return;
    }
    struct stat info {};
    const bool known = ::fstat(FFd.get(), &info) == 0;
    if (known && S_ISDIR(info.st_mode)) {
        FFd = UniqueFd();
        RequireFileExistsNotDir(name);  // throws
        return;
    }
    FOpened = true;
    if (known && S_ISREG(info.st_mode)) {
        FRegularSize = static_cast<std::uint64_t>(info.st_size);
        return;  // O_NONBLOCK changes nothing there
    }
    const int flags = ::fcntl(FFd.get(), F_GETFL);
    if (flags != -1) static_cast<void>(::fcntl(FFd.get(), F_SETFL, flags & ~O_NONBLOCK));
}

ssize_t FileSource::readOnce(std::uint8_t* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t got = ::read(FFd.get(), buffer, capacity);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
            pollfd wait{FFd.get(), POLLIN, 0};
            if (::poll(&wait, 1, -1) >= 0 || errno == EINTR) continue;
        }
        return -1;
    }
}

void FileSource::preload(std::size_t upTo) {
    if (!FFd || FEnded || upTo == 0) return;
    FPreloaded.resize(upTo);
    std::size_t have = 0;
    bool ended = false;
    while (have < upTo) {
        const ssize_t got = readOnce(FPreloaded.data() + have, upTo - have);
        if (got <= 0) {
            // The end, or a failure that read() is to meet as it would have.
            ended = got == 0;
            break;
        }
        have += static_cast<std::size_t>(got);
        // A regular file that gave just the size it states, less than was
        // asked, has ended; any other short read (a /proc file, a file
        // that changed) is read on to its end.
        if (FRegularSize && have < upTo && have == *FRegularSize) {
            ended = true;
            break;
        }
    }
    FPreloaded.resize(have);
    if (ended) {
        FHeldWhole = true;
        FFd = UniqueFd();
    }
}

std::size_t FileSource::read(std::uint8_t* buffer, std::size_t capacity) {
    if (!FOpened || FEnded) return 0;
    if (FPreloadedTaken < FPreloaded.size()) {
        const std::size_t count = std::min(capacity, FPreloaded.size() - FPreloadedTaken);
        std::memcpy(buffer, FPreloaded.data() + FPreloadedTaken, count);
        FPreloadedTaken += count;
        FBytesRead.fetch_add(count, std::memory_order_relaxed);
        if (FPreloadedTaken == FPreloaded.size() && !FHeldWhole) {
            FPreloaded = {};
            FPreloadedTaken = 0;
        }
        return count;
    }
    const ssize_t got = FHeldWhole ? 0 : readOnce(buffer, capacity);
    if (got > 0) {
        FBytesRead.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
        return static_cast<std::size_t>(got);
    }
    FFailed = got < 0;
    FEnded = true;
    return 0;
}

std::optional<std::uint64_t> FileSource::randomAccessSize() { return FRegularSize; }

std::size_t FileSource::readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity) {
    if (FHeldWhole) {
        if (offset >= FPreloaded.size()) return 0;
        const std::size_t count = std::min<std::size_t>(capacity, FPreloaded.size() - offset);
        std::memcpy(buffer, FPreloaded.data() + offset, count);
        return count;
    }
    if (!FFd) return 0;
    for (;;) {
        const ssize_t got = ::pread(FFd.get(), buffer, capacity, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return 0;
    }
}
