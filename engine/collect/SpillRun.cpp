#include "collect/SpillRun.h"

#include "base/Failure.h"
#include "base/UnnamedFile.h"
#include "base/WriteAll.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kWriteBytes = std::size_t{1} << 20;
constexpr std::size_t kFirstWriteBytes = std::size_t{4} << 10;

[[noreturn]] void failWrite() { throw Failure(FailureKind::StreamWriteError, {}); }
[[noreturn]] void failRead() { throw Failure(FailureKind::StreamReadError, {}); }

}  // namespace

SpillRunWriter::SpillRunWriter(bool tallies) : FFile(MakeUnnamedFile()), FTallies(tallies) {
    if (!FFile) failWrite();
}

void SpillRunWriter::add(std::string_view address, std::uint64_t position, const EntryTally& tally) {
    char header[10];
    std::size_t headerSize = 0;
    for (std::uint64_t length = address.size();; length >>= 7) {
        if (length < 0x80) {
            header[headerSize++] = static_cast<char>(length);
            break;
        }
        header[headerSize++] = static_cast<char>((length & 0x7F) | 0x80);
    }
    const std::size_t tallyBytes = FTallies ? sizeof tally.matches + sizeof tally.firstPlace : 0;
    const std::size_t size = headerSize + address.size() + sizeof position + tallyBytes;
    if (FUsed + size > FBuffer.size()) {
        // The buffer grows with the run up to kWriteBytes: a small budget
        // spills runs of a few entries, which must not cost a megabyte each.
        if (FBuffer.size() < kWriteBytes) {
            FBuffer.resize(std::max({FUsed + size, std::min(FBuffer.size() * 2, kWriteBytes), kFirstWriteBytes}));
        } else {
            flush();
            if (size > FBuffer.size()) FBuffer.resize(size);
        }
    }
    char* at = FBuffer.data() + FUsed;
    std::memcpy(at, header, headerSize);
    at += headerSize;
    std::memcpy(at, address.data(), address.size());
    at += address.size();
    std::memcpy(at, &position, sizeof position);
    at += sizeof position;
    if (FTallies) {
        std::memcpy(at, &tally.matches, sizeof tally.matches);
        std::memcpy(at + sizeof tally.matches, &tally.firstPlace, sizeof tally.firstPlace);
    }
    FUsed += size;
    ++FCount;
}

void SpillRunWriter::flush() {
    if (!WriteAll(FFile.get(), FBuffer.data(), FUsed)) failWrite();
    FUsed = 0;
}

SpilledRun SpillRunWriter::finish() {
    flush();
    if (::lseek(FFile.get(), 0, SEEK_SET) != 0) failWrite();
    return SpilledRun{std::move(FFile), FCount};
}

SpillRunReader::SpillRunReader(SpilledRun run, bool tallies, std::size_t bufferBytes)
    : FRun(std::move(run)), FTallies(tallies), FBuffer(bufferBytes) {}

void SpillRunReader::rewind() {
    if (::lseek(FRun.file.get(), 0, SEEK_SET) != 0) failRead();
    FBegin = FEnd = 0;
}

bool SpillRunReader::have(std::size_t bytes) {
    if (FEnd - FBegin >= bytes) return true;
    std::memmove(FBuffer.data(), FBuffer.data() + FBegin, FEnd - FBegin);
    FEnd -= FBegin;
    FBegin = 0;
    if (FBuffer.size() < bytes) FBuffer.resize(bytes);
    while (FEnd < bytes) {
        const ssize_t got = ::read(FRun.file.get(), FBuffer.data() + FEnd, FBuffer.size() - FEnd);
        if (got < 0) {
            if (errno == EINTR) continue;
            failRead();
        }
        if (got == 0) {
            if (FEnd == 0) return false;
            failRead();
        }
        FEnd += static_cast<std::size_t>(got);
    }
    return true;
}

bool SpillRunReader::next() {
    if (!have(1)) return false;
    std::uint64_t length = 0;
    unsigned shift = 0;
    for (std::size_t i = 0;; ++i) {
        if (!have(i + 1) || shift > 63) failRead();
        const auto byte = static_cast<std::uint8_t>(FBuffer[FBegin + i]);
        length |= std::uint64_t{byte & 0x7Fu} << shift;
        shift += 7;
        if ((byte & 0x80) == 0) {
            FBegin += i + 1;
            break;
        }
    }
    const std::size_t rest = sizeof FPosition + (FTallies ? sizeof FTally.matches + sizeof FTally.firstPlace : 0);
    if (length >> 40) failRead();
    if (!have(length + rest)) failRead();
    const char* at = FBuffer.data() + FBegin;
    FAddress = std::string_view(at, length);
    std::memcpy(&FPosition, at + length, sizeof FPosition);
    if (FTallies) {
        std::memcpy(&FTally.matches, at + length + sizeof FPosition, sizeof FTally.matches);
        std::memcpy(&FTally.firstPlace, at + length + sizeof FPosition + sizeof FTally.matches,
                    sizeof FTally.firstPlace);
    }
    FBegin += length + rest;
    return true;
}
