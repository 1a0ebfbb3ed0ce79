#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class AddressCollator;

// The addresses of one run, each kept once whatever its ASCII letter case; the
// first form added is the one kept. Adding is amortised O(1) (a hash table on
// the case-folded form), so a run with millions of addresses stays linear;
// the order is established once, by sorted().
class ResultList {
public:
    // Adds `address` unless an entry equal to it ignoring ASCII case is there.
    // Returns whether it was added.
    bool add(std::string_view address);

    std::size_t count() const { return FEntries.size(); }

    // The entries in collation order (see AddressCollator::sortOrder). The views
    // point into this list and live as long as it does.
    std::vector<std::string_view> sorted(const AddressCollator& collator) const;

private:
    struct Entry {
        std::uint64_t offset;
        std::uint32_t length;
        std::uint32_t hash;
    };
    std::string_view text(const Entry& entry) const {
        return std::string_view(FText).substr(entry.offset, entry.length);
    }
    void grow();

    std::string FText;              // every entry's bytes, back to back
    std::vector<Entry> FEntries;    // in the order added
    std::vector<std::uint32_t> FSlots;  // open addressing: entry index + 1, 0 = free
};
