#pragma once

#include <cstddef>
#include <cstdint>
#include "LargeMemory.h"
#include <string>
#include <string_view>
#include <vector>

class AddressCollator;

// The addresses of one run, each kept once whatever its ASCII letter case; the
// first form added is the one kept. Adding is amortised O(1), so a run with
// millions of addresses stays linear; the order is established once, by
// finish().
//
// Layout, for speed at millions of entries: the addresses sit back to back in
// one buffer, each behind its length; the hash table's slots hold a tag of
// the hash beside the entry's offset, so a probe that misses never touches
// the buffer, and a hit touches it once.
class ResultList {
public:
    // The hash add() uses; equal for addresses equal ignoring ASCII case.
    static std::uint64_t hashOf(std::string_view address);

    // Adds `address` unless an entry equal to it ignoring ASCII case is there.
    // Returns whether it was added. `hash` must be hashOf(address).
    bool add(std::string_view address, std::uint64_t hash);
    bool add(std::string_view address) { return add(address, hashOf(address)); }

    // A hint that add() will soon be called with `hash`: starts loading its
    // slot, so several lookups can wait for memory at the same time.
    void prefetch(std::uint64_t hash) const;
    // The second step: once the slot has arrived, starts loading the entry it
    // names, when that entry may be the one add() will compare with.
    void prefetchEntry(std::uint64_t hash) const;

    std::size_t count() const { return FCount; }

    // Ends the additions: frees the lookup table, which sorting does not need,
    // and returns the entries in collation order (see AddressCollator). The
    // views point into this list and live as long as it does.
    std::vector<std::string_view> finish(const AddressCollator& collator);

private:
    std::string_view entryAt(std::uint64_t offset) const;
    void grow();

    std::string FText;                  // per entry: its length (LEB128), then its bytes
    std::vector<std::uint64_t, LargeAllocator<std::uint64_t>> FSlots;  // 0 = free, else tag << kOffsetBits | (offset + 1)
    std::size_t FCount = 0;
};
