#include "formats/archive/ArchiveInput.h"

#include "base/UnnamedFile.h"
#include "base/WriteAll.h"
#include "read/ReadContext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr std::size_t kBlockBytes = std::size_t{64} << 10;

}  // namespace

ArchiveInput::ArchiveInput(PeekableSource& source, ReadContext& context, bool outermost)
    : FSource(source), FContext(context), FOutermost(outermost), FBlock(kBlockBytes) {
    if (context.decompressed == &source) FLimitPacked = context.decompressedFromPacked;
}

void ArchiveInput::count(std::size_t size) {
    FPacked += size;
    if (FOutermost) FContext.fileBytesRead += size;
}

bool ArchiveInput::spool(std::uint64_t limit) {
    FSpool = MakeUnnamedFile();
    if (!FSpool) return false;
    for (;;) {
        if (FContext.sink.stopRequested()) return false;
        // Up to one byte past the limit, which tells that the copy was cut.
        const std::uint64_t room = limit - FSpoolSize;
        const std::size_t want =
            room >= FBlock.size() ? FBlock.size() : static_cast<std::size_t>(room) + 1;
        const std::size_t got = FSource.read(FBlock.data(), want);
        if (got == 0) break;
        count(got);
        if (!WriteAll(FSpool.get(), FBlock.data(), got)) {
            // A full disk: the copy so far, this block and the rest of the
            // source are still replayed whole.
            FKept.assign(FBlock.data(), FBlock.data() + got);
            return false;
        }
        FSpoolSize += got;
        if (FSpoolSize > limit) return false;
    }
    return true;
}

bool ArchiveInput::useRandomAccess(std::size_t blockBytes) {
    const std::optional<std::uint64_t> size = FSource.randomAccessSize();
    if (!size) return false;
    FRandomAccess = true;
    FReplayLost = true;
    FSpoolSize = *size;
    FBlock.resize(blockBytes);
    return true;
}

int ArchiveInput::open(archive* archive) {
    if (FSpool || FRandomAccess) archive_read_set_seek_callback(archive, &ArchiveInput::seek);
    const int status = archive_read_open(archive, this, nullptr, &ArchiveInput::readBlock, nullptr);
    rethrowPending();
    return status;
}

la_ssize_t ArchiveInput::readBlock(archive* archive, void* self, const void** block) {
    auto& input = *static_cast<ArchiveInput*>(self);
    // The parent may throw (a file's read, memory); libarchive's C frames
    // must not see it, so it waits in FPending for rethrowPending().
    try {
        const la_ssize_t got =
            input.FSpool || input.FRandomAccess ? input.pullFromSpool() : input.pullFromSource();
        *block = input.FBlock.data();
        return got;
    } catch (...) {
        input.FPending = std::current_exception();
        archive_set_error(archive, EIO, "reading the container failed");
        return ARCHIVE_FATAL;
    }
}

la_ssize_t ArchiveInput::pullFromSource() {
    // libarchive lets go of a block only at its next pull, so the one before
    // stays whole for restFrom().
    FPrevious.swap(FBlock);
    FPreviousSize = FBlockSize;
    FBlockSize = 0;
    if (FBlock.size() != kBlockBytes) FBlock.resize(kBlockBytes);
    const std::size_t got = FSource.read(FBlock.data(), FBlock.size());
    FBlockSize = got;
    count(got);
    if (!FCommitted && !FReplayLost) keep(FBlock.data(), got);
    return static_cast<la_ssize_t>(got);
}

std::basic_string_view<std::uint8_t> ArchiveInput::pull() {
    const auto got = static_cast<std::size_t>(pullFromSource());
    return {FBlock.data(), got};
}

void ArchiveInput::keep(const std::uint8_t* bytes, std::size_t size) {
    if (!FKeptFile && FKept.size() + size <= FContext.limits.replayBytes) {
        FKept.insert(FKept.end(), bytes, bytes + size);
        return;
    }
    if (!FKeptFile) {
        FKeptFile = MakeUnnamedFile();
        if (!FKeptFile || !WriteAll(FKeptFile.get(), FKept.data(), FKept.size())) return loseReplay();
        FKeptFileSize = FKept.size();
        std::vector<std::uint8_t>().swap(FKept);
    }
    if (FKeptFileSize + size > FContext.limits.maxSpoolBytes || !WriteAll(FKeptFile.get(), bytes, size)) {
        return loseReplay();
    }
    FKeptFileSize += size;
}

void ArchiveInput::loseReplay() {
    FReplayLost = true;
    std::vector<std::uint8_t>().swap(FKept);
    FKeptFile = UniqueFd();
    FKeptFileSize = 0;
}

la_ssize_t ArchiveInput::pullFromSpool() {
    if (FRandomAccess) {
        const std::size_t got = FSource.readAt(FSpoolPosition, FBlock.data(), FBlock.size());
        FSpoolPosition += got;
        FPacked += got;
        return static_cast<la_ssize_t>(got);
    }
    const ssize_t got = ::pread(FSpool.get(), FBlock.data(), FBlock.size(),
                                static_cast<off_t>(FSpoolPosition));
    if (got < 0) return ARCHIVE_FATAL;
    FSpoolPosition += static_cast<std::uint64_t>(got);
    return got;
}

la_int64_t ArchiveInput::seek(archive*, void* self, la_int64_t offset, int whence) {
    auto& input = *static_cast<ArchiveInput*>(self);
    la_int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<la_int64_t>(input.FSpoolPosition);
    if (whence == SEEK_END) base = static_cast<la_int64_t>(input.FSpoolSize);
    const la_int64_t target = base + offset;
    if (target < 0) return ARCHIVE_FATAL;
    input.FSpoolPosition = static_cast<std::uint64_t>(target);
    return target;
}

void ArchiveInput::commit() {
    FCommitted = true;
    loseReplay();
}

void ArchiveInput::rethrowPending() {
    if (FPending) std::rethrow_exception(std::exchange(FPending, nullptr));
}

std::size_t ArchiveInput::Replay::read(std::uint8_t* buffer, std::size_t capacity) {
    ArchiveInput& input = FInput;
    // The spool (7z) or the kept file, then the bytes kept in memory, then
    // the rest of the parent.
    const int file = input.FSpool ? input.FSpool.get() : input.FKeptFile.get();
    const std::uint64_t fileSize = input.FSpool ? input.FSpoolSize : input.FKeptFileSize;
    if (FPosition < fileSize) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, fileSize - FPosition));
        const ssize_t got = ::pread(file, buffer, want, static_cast<off_t>(FPosition));
        if (got > 0) {
            FPosition += static_cast<std::uint64_t>(got);
            return static_cast<std::size_t>(got);
        }
        FLost = true;  // the copy cannot be read back: go on with the rest, and say so
        FPosition = fileSize;
    }
    const std::uint64_t inKept = FPosition - fileSize;
    if (inKept < input.FKept.size()) {
        const std::size_t count =
            std::min<std::size_t>(capacity, input.FKept.size() - static_cast<std::size_t>(inKept));
        std::memcpy(buffer, input.FKept.data() + inKept, count);
        FPosition += count;
        return count;
    }
    return input.FSource.read(buffer, capacity);
}

bool ArchiveInput::holds(std::uint64_t position) const {
    const std::uint64_t held = FBlockSize + FPreviousSize;
    return !FSpool && !FRandomAccess && position <= FPacked && FPacked - position <= held;
}

ByteSource* ArchiveInput::restFrom(std::uint64_t position) {
    if (!holds(position)) return nullptr;
    FRest = std::make_unique<Rest>(*this, position);
    return FRest.get();
}

std::size_t ArchiveInput::Rest::read(std::uint8_t* buffer, std::size_t capacity) {
    ArchiveInput& input = FInput;
    if (FPosition >= input.FPacked) return input.FSource.read(buffer, capacity);
    const std::uint64_t back = input.FPacked - FPosition;  // bytes from here to the end of FBlock
    const std::uint8_t* from = nullptr;
    std::size_t available = 0;
    if (back > input.FBlockSize) {
        const std::size_t inPrevious = static_cast<std::size_t>(back - input.FBlockSize);
        from = input.FPrevious.data() + (input.FPreviousSize - inPrevious);
        available = inPrevious;
    } else {
        from = input.FBlock.data() + (input.FBlockSize - static_cast<std::size_t>(back));
        available = static_cast<std::size_t>(back);
    }
    const std::size_t count = std::min(capacity, available);
    std::memcpy(buffer, from, count);
    FPosition += count;
    return count;
}
