#include "merge/ResultFileLines.h"

#include "collate/AddressCollator.h"
#include "match/AddressPattern.h"
#include "base/Failure.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kReadBytes = std::size_t{256} << 10;

// Pattern bytes around exactly one '@', each side at least one byte.
bool isAddress(std::string_view line) {
    const std::size_t at = line.find('@');
    if (at == 0 || at == std::string_view::npos || at + 1 == line.size()) return false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (i != at && !IsAddressByte(static_cast<std::uint8_t>(line[i]))) return false;
    }
    return true;
}

[[noreturn]] void cannotRead(const std::string& name, int error) {
    if (error == ENOENT) throw Failure(FailureKind::FileDoesNotExist, {.file = name});
    throw Failure(FailureKind::CannotReadFile, {.file = name, .systemError = error});
}

}  // namespace

ResultFileLines::ResultFileLines(const std::string& name, const AddressCollator& collator,
                                 const std::string& localeId)
    : FName(name), FCollator(collator), FLocaleId(localeId), FBuffer(kReadBytes) {
    if (name == "-") {
        FFd = STDIN_FILENO;
        return;
    }
    FOwned = UniqueFd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!FOwned) cannotRead(name, errno);
    FFd = FOwned.get();
}

bool ResultFileLines::fill() {
    if (FEnded) return false;
    if (FBegin > 0) {
        std::copy(FBuffer.begin() + static_cast<std::ptrdiff_t>(FBegin),
                  FBuffer.begin() + static_cast<std::ptrdiff_t>(FEnd), FBuffer.begin());
        FEnd -= FBegin;
        FBegin = 0;
    }
    // A line longer than the buffer: room for more of it.
    if (FEnd == FBuffer.size()) FBuffer.resize(FBuffer.size() * 2);
    for (;;) {
        const ssize_t got = ::read(FFd, FBuffer.data() + FEnd, FBuffer.size() - FEnd);
        if (got > 0) {
            FEnd += static_cast<std::size_t>(got);
            return true;
        }
        if (got == 0) {
            FEnded = true;
            return false;
        }
        if (errno != EINTR) cannotRead(FName, errno);
    }
}

void ResultFileLines::refuse(FailureKind why, const std::string& locale) const {
    throw Failure(why, {.file = FName, .other = locale, .line = FLine, .otherLine = FLine - 1});
}

bool ResultFileLines::next() {
    const char* newline = nullptr;
    std::size_t searched = 0;  // unread bytes already looked through
    for (;;) {
        newline = static_cast<const char*>(
            std::memchr(FBuffer.data() + FBegin + searched, '\n', FEnd - FBegin - searched));
        if (newline) break;
        searched = FEnd - FBegin;
        if (!fill()) {
            if (FBegin == FEnd) return false;
            ++FLine;
            refuse(FailureKind::MergeLineWithoutCrLf);
        }
    }
    ++FLine;
    const std::size_t end = static_cast<std::size_t>(newline - FBuffer.data());
    if (end == FBegin || FBuffer[end - 1] != '\r') refuse(FailureKind::MergeLineWithoutCrLf);
    std::swap(FPrevious, FCurrent);
    FCurrent.assign(FBuffer.data() + FBegin, end - 1 - FBegin);
    FBegin = end + 1;
    if (!isAddress(FCurrent)) refuse(FailureKind::MergeLineNotAddress);
    const bool previousTabled = FTabled;
    FTabled = FCollator.tabled(FCurrent);
    if (FTabled) {
        std::swap(FPreviousKey, FKey);
        FCollator.tabledKey(FCurrent, FKey);
    }
    if (FLine > 1) {
        const int order = previousTabled && FTabled ? FPreviousKey.compare(FKey) : FCollator.compare(FPrevious, FCurrent);
        if (order == 0) refuse(FailureKind::MergeLineRepeated);
        if (order > 0) refuse(FailureKind::MergeLineOutOfOrder, FLocaleId);
    }
    return true;
}
