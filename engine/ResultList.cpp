#include "ResultList.h"

#include "AddressCollator.h"
#include "AsciiCase.h"

#include <limits>
#include "Failure.h"

namespace {

// FNV-1a over the lower-cased bytes, so forms that differ only in case collide
// on purpose.
std::uint32_t foldedHash(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        hash ^= static_cast<std::uint8_t>(AsciiLower(c));
        hash *= 16777619u;
    }
    return hash;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

}  // namespace

bool ResultList::add(std::string_view address) {
    if (FEntries.size() * 2 >= FSlots.size()) grow();
    const std::uint32_t hash = foldedHash(address);
    const std::size_t mask = FSlots.size() - 1;
    std::size_t slot = hash & mask;
    while (FSlots[slot] != 0) {
        const Entry& entry = FEntries[FSlots[slot] - 1];
        if (entry.hash == hash && equalIgnoringAsciiCase(text(entry), address)) return false;
        slot = (slot + 1) & mask;
    }
    if (FEntries.size() >= std::numeric_limits<std::uint32_t>::max() - 1 ||
        address.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw Failure("Out of memory");
    }
    FEntries.push_back({FText.size(), static_cast<std::uint32_t>(address.size()), hash});
    FText.append(address);
    FSlots[slot] = static_cast<std::uint32_t>(FEntries.size());
    return true;
}

void ResultList::grow() {
    std::vector<std::uint32_t> slots(FSlots.empty() ? 64 : FSlots.size() * 2, 0);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        std::size_t slot = FEntries[i].hash & mask;
        while (slots[slot] != 0) slot = (slot + 1) & mask;
        slots[slot] = static_cast<std::uint32_t>(i + 1);
    }
    FSlots.swap(slots);
}

std::vector<std::string_view> ResultList::sorted(const AddressCollator& collator) const {
    std::vector<std::string_view> entries;
    entries.reserve(FEntries.size());
    for (const Entry& entry : FEntries) entries.push_back(text(entry));
    collator.sort(entries);
    return entries;
}
