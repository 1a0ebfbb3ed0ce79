#include "formats/mail/MailboxPieces.h"

#include "formats/mail/MailSourceStream.h"

#include <algorithm>

namespace {

constexpr std::string_view kCutMarker = "\nFrom ";
// A piece starts at a "From " line no longer than this: the window counts a
// first line as a header field, where it would not count a "From " line
// after a body, so a longer one could tell a header field's length apart.
constexpr std::size_t kMaxCutLineBytes = std::size_t{4} << 10;

}  // namespace

std::size_t MailboxCutter::findCut() {
    const std::size_t first = FPieceBytes > 0 ? FPieceBytes - 1 : 0;  // a cut leaves at least FPieceBytes
    for (std::size_t at = FPending.find(kCutMarker, std::max(FSearchFrom, first)); at != std::string::npos;
         at = FPending.find(kCutMarker, at + 1)) {
        const std::size_t lineEnd = FPending.find('\n', at + kCutMarker.size());
        if (lineEnd == std::string::npos) {
            if (FPending.size() - at > kMaxCutLineBytes || FEnded) {
                FSearchFrom = FPending.size();
                return std::string::npos;
            }
            FSearchFrom = at;  // the line is not whole yet
            return std::string::npos;
        }
        if (lineEnd - at <= kMaxCutLineBytes) return at + 1;
    }
    FSearchFrom = FPending.size() >= kCutMarker.size() ? FPending.size() - kCutMarker.size() + 1 : 0;
    return std::string::npos;
}

bool MailboxCutter::pull() {
    if (FEnded) return false;
    const std::size_t had = FPending.size();
    if (FPending.capacity() < had + kMailPullBytes) FPending.reserve(std::max(2 * had, FPieceBytes + 2 * kMailPullBytes));
    try {
        FPending.resize(had + kMailPullBytes);
        const std::size_t got = FSource.read(reinterpret_cast<std::uint8_t*>(FPending.data() + had), kMailPullBytes);
        FPending.resize(had + got);
        FEnded = got == 0;
    } catch (...) {
        FFailure = std::current_exception();
        FPending.resize(had);
        FEnded = true;
    }
    return !FEnded;
}

MailboxCutter::Cut MailboxCutter::next(std::string& piece, std::size_t& size) {
    for (;;) {
        const std::size_t cut = FPending.size() >= FPieceBytes ? findCut() : std::string::npos;
        if (cut != std::string::npos) {
            // The piece keeps the memory; what follows it moves to another.
            size = cut;
            piece = std::move(FPending);
            FPending = FMemory.take();
            FPending.assign(piece, cut);
            piece.resize(piece.find('\n', cut) + 1);
            FSearchFrom = 0;
            return Cut::Piece;
        }
        if (FPending.size() > FMaxPieceBytes) return Cut::TooLong;
        if (!pull() && FEnded) {
            size = FPending.size();
            piece = std::move(FPending);
            FPending = {};
            return Cut::Last;
        }
    }
}

std::string PieceMemory::take() {
    const std::lock_guard lock(FMutex);
    if (FFree.empty()) return {};
    std::string memory = std::move(FFree.back());
    FFree.pop_back();
    return memory;
}

void PieceMemory::giveBack(std::string memory) {
    const std::lock_guard lock(FMutex);
    if (FFree.size() < kMaxKept && memory.capacity() > 0 && memory.capacity() <= FLargest) {
        FFree.push_back(std::move(memory));
    }
}

std::size_t ThrowingAfter::read(std::uint8_t* buffer, std::size_t capacity) {
    const std::size_t got = FBytes.read(buffer, capacity);
    if (got == 0 && FFailure) std::rethrow_exception(FFailure);
    return got;
}
