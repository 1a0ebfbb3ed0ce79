#include "FileLoader.h"

#include "Failure.h"
#include "LargeMemory.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

TMyByteArray::~TMyByteArray() { FreeLarge(FData, FCapacity); }

void TMyByteArray::allocate(std::size_t size) {
    FreeLarge(FData, FCapacity);
    FData = nullptr;
    FCapacity = FSize = 0;
    if (size == 0) return;
    FData = static_cast<std::uint8_t*>(AllocateLarge(size));
    if (!FData) throw Failure("Out of memory");
    FCapacity = FSize = size;
}

void TMyByteArray::shrink(std::size_t size) {
    if (size < FSize) FSize = size;
}

namespace {

// Characters, not bytes: names are UTF-8, and "é" is one character.
std::size_t characterCount(const std::string& name) {
    std::size_t count = 0;
    for (const char c : name) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace

bool FileExistsNotDir(const std::string& name) {
    if (characterCount(name) < 2) return false;
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::uint64_t FileSizeOrZero(const std::string& name) {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

bool LoadFileBytes(const std::string& name, TMyByteArray& content,
                   const std::function<bool(std::uint64_t bytesRead)>& betweenBlocks) {
    content.allocate(0);
    if (!FileExistsNotDir(name)) throw Failure("File \"" + name + "\" does not exists.");

    // O_NONBLOCK keeps a chosen FIFO from hanging the run; it does not affect
    // regular files.
    UniqueFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return false;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return false;
    if (info.st_size <= 0) return true;

    // Plain reads rather than a mapping: a file truncated by another program
    // while it is read must end the content early, not raise SIGBUS.
    content.allocate(static_cast<std::size_t>(info.st_size));
    constexpr std::size_t kBlock = std::size_t{16} << 20;
    std::size_t filled = 0;
    while (filled < content.size()) {
        const ssize_t got = ::read(fd.get(), content.data() + filled,
                                   std::min(kBlock, content.size() - filled));
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
            if (betweenBlocks && filled < content.size() && !betweenBlocks(filled)) break;
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            if (filled == 0) {
                content.allocate(0);
                return false;
            }
            break;
        }
    }
    content.shrink(filled);
    return true;
}
