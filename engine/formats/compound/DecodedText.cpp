#include "formats/compound/DecodedText.h"

#include "base/Utf8Text.h"
#include "io/ByteSource.h"
#include "read/ContentSink.h"
#include "read/DecodeBudget.h"

#include <algorithm>

namespace {

// Held text is handed over once it grows past this, at a line end.
constexpr std::size_t kFlushBytes = std::size_t{1} << 20;
// ... and past this at any byte no address holds.
constexpr std::size_t kForcedFlushBytes = std::size_t{16} << 20;

bool InAddress(char c) {
    return c == '-' || c == '.' || c == '@' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'z');
}

}  // namespace

bool DecodedText::take(std::string_view bytes) {
    if (FCut) return false;
    const std::uint64_t room = FBudget.room();
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), room));
    FText.append(bytes.substr(0, count));
    FBudget.spend(count);
    if (count < bytes.size()) FCut = true;
    if (FText.size() >= kForcedFlushBytes) flushUpToSafePoint();
    return !FCut;
}

bool DecodedText::append(std::string_view bytes) { return take(bytes); }

bool DecodedText::appendUtf16(std::string_view littleEndian) {
    std::string utf8;
    AppendUtf16LeAsUtf8(littleEndian, utf8);
    return take(utf8);
}

void DecodedText::separate() {
    if (FText.empty() || FText.back() == '\n') return;
    FText += '\n';
    if (FText.size() >= kFlushBytes) flush();
}

void DecodedText::flushUpToSafePoint() {
    const auto safe = std::find_if(FText.rbegin(), FText.rend(), [](char c) { return !InAddress(c); });
    if (safe == FText.rend()) return;  // one run of address characters: wait for its end
    const std::size_t end = static_cast<std::size_t>(FText.rend() - safe);
    MemorySource text(std::string_view(FText).substr(0, end));
    FSink.scanText(text);
    FText.erase(0, end);
}

void DecodedText::flush() {
    if (FText.empty()) return;
    MemorySource text(FText);
    FSink.scanText(text);
    FText.clear();
}
