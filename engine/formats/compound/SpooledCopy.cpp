#include "formats/compound/SpooledCopy.h"

#include "base/UnnamedFile.h"
#include "base/WriteAll.h"
#include "read/ContentSink.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

SpooledCopy::SpooledCopy(ByteSource& source, std::size_t memoryBytes, std::uint64_t limit,
                         const ContentSink& sink)
    : FSource(source) {
    FWhole = copy(limit, memoryBytes, sink);
}

bool SpooledCopy::copy(std::uint64_t limit, std::size_t memoryBytes, const ContentSink& sink) {
    std::vector<std::uint8_t> block(std::size_t{64} << 10);
    for (;;) {
        if (sink.stopRequested()) return false;
        // Up to one byte past the limit, which tells that the copy was cut.
        const std::uint64_t room = limit - FSize;
        const std::size_t want = room >= block.size() ? block.size() : static_cast<std::size_t>(room) + 1;
        const std::size_t got = FSource.read(block.data(), want);
        if (got == 0) return FSource.complete();
        FSize += got;
        if (!FFile && FHeld.size() + got <= memoryBytes) {
            FHeld.insert(FHeld.end(), block.data(), block.data() + got);
        } else {
            if (!FFile) {
                FFile = MakeUnnamedFile();
                if (!FFile || !WriteAll(FFile.get(), FHeld.data(), FHeld.size())) {
                    // No room on disk: the block waits for read() behind the rest.
                    FFile = UniqueFd();
                    FHeld.insert(FHeld.end(), block.data(), block.data() + got);
                    return false;
                }
                FFileSize = FHeld.size();
                std::vector<std::uint8_t>().swap(FHeld);
            }
            if (!WriteAll(FFile.get(), block.data(), got)) {
                FHeld.assign(block.data(), block.data() + got);
                return false;
            }
            FFileSize += got;
        }
        if (FSize > limit) return false;
    }
}

std::optional<std::uint64_t> SpooledCopy::randomAccessSize() {
    if (!FWhole) return std::nullopt;
    return FSize;
}

std::size_t SpooledCopy::copied(std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity) {
    if (offset >= FSize) return 0;
    if (offset >= FFileSize) {
        const std::size_t at = static_cast<std::size_t>(offset - FFileSize);
        const std::size_t count = std::min(capacity, FHeld.size() - at);
        std::memcpy(buffer, FHeld.data() + at, count);
        return count;
    }
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, FFileSize - offset));
    for (;;) {
        const ssize_t got = ::pread(FFile.get(), buffer, count, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return 0;
    }
}

std::size_t SpooledCopy::readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity) {
    return FWhole ? copied(offset, buffer, capacity) : 0;
}

std::size_t SpooledCopy::read(std::uint8_t* buffer, std::size_t capacity) {
    if (FPosition < FSize && !FLost) {
        const std::size_t got = copied(FPosition, buffer, capacity);
        if (got > 0) {
            FPosition += got;
            return got;
        }
        FLost = true;  // go on with the rest of the source, and say so
    }
    return FSource.read(buffer, capacity);
}
