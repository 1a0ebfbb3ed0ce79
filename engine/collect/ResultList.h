#pragma once

#include "base/LargeMemory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class AddressCollator;

// How often an address reached the list and where it was first met, kept per
// entry by a list made with tallies on (the report of where addresses came
// from). A match counts when it reaches the list: the one that added the
// entry and every later one equal to it ignoring ASCII case. A match the
// list never sees (left out by the exclusions, or after a stop) counts
// nowhere.
struct EntryTally {
    std::uint64_t matches = 0;
    // The place set (setPlace) when the entry was added.
    std::uint32_t firstPlace = 0;
};

// The addresses of one run, each kept once whatever its ASCII letter case; the
// first form added is the one kept. No addition costs more than a bounded
// amount of work (the table grows a few entries at a time), so a run with
// millions of addresses stays linear and never pauses; the order is
// established once, by finish().
//
// Layout, for speed at millions of entries: the addresses sit back to back in
// blocks, each behind its length; the hash table's slots hold a tag of the
// hash beside the entry's offset, so a probe that misses never touches the
// entries, and a hit touches them once.
//
// With tallies on, each entry carries its EntryTally behind its bytes (12
// bytes more an entry); without, nothing is kept or counted.
class ResultList {
public:
    explicit ResultList(bool tallies = false) : FTallyBytes(tallies ? kTallyBytes : 0) {}

    bool tallies() const { return FTallyBytes != 0; }

    // The place of the additions from now on: an id the caller gives a
    // meaning to (a file or member of its own table), recorded as the first
    // place of each entry added. 0 until set.
    void setPlace(std::uint32_t place) { FPlace = place; }

    // The hash add() uses; equal for addresses equal ignoring ASCII case.
    static std::uint64_t hashOf(std::string_view address);

    // Adds `address` unless an entry equal to it ignoring ASCII case is there
    // (whose tally then counts it). Returns whether it was added.
    bool add(std::string_view address);

    // Adds, in order, each of `addresses` that no entry equals (ASCII case
    // ignored) and that `admit(address)` accepts; calls `added()` after each
    // addition and stops when it returns false. `admit` runs only for an
    // address the list does not hold, so an address met again costs one
    // lookup, never a second filtering, and counts in the entry's tally
    // without `admit` being asked. The lookups of a batch are started
    // together, so their waits for memory overlap instead of adding up.
    template <class Admit, class Added>
    void addBatch(const std::string_view* addresses, std::size_t count, Admit&& admit, Added&& added);
    // The same for addresses whose hashOf() is known: `hashes[i]` is that of
    // `addresses[i]`.
    template <class Admit, class Added>
    void addHashedBatch(const std::string_view* addresses, const std::uint64_t* hashes, std::size_t count,
                        Admit&& admit, Added&& added);

    std::size_t count() const { return FCount; }

    // Ends the additions: frees the lookup table, which sorting does not need,
    // and returns the entries in collation order (see AddressCollator). The
    // views point into this list and live as long as it does.
    std::vector<std::string_view> finish(const AddressCollator& collator);

    // Ends the additions as finish() does, but appends the entries to
    // `entries` in the order added, for a caller that sorts them together
    // with others.
    void appendEntries(std::vector<std::string_view>& entries);
    // Frees what only additions need (the lookup tables, the blocks' unused
    // ends), as the two above do first; the entries stay.
    void endAdditions();
    // After endAdditions(): writes the count() entries, in the order added,
    // from `to` on, so lists ended together can fill their parts of one
    // array at once.
    void placeEntries(std::string_view* to) const;

    // The tally of `entry`, a view finish(), unsortedEntries() or
    // sortForSpill() returned; zeros when the list keeps no tallies.
    EntryTally tallyOf(std::string_view entry) const;
    // The same for a list known to keep tallies.
    static EntryTally tallyBehind(std::string_view entry);

    // The most the list should hold (see bytesHeld()); unbounded until set.
    // The lookup table is then never grown, nor its next one made ahead,
    // past it: the list reports itself full() instead, and its owner
    // spills it.
    void setBudget(std::size_t bytes) { FBudget = bytes; }
    // The memory the list holds: its entries' bytes, its tables, and the
    // 16 bytes an entry that sorting it takes.
    std::size_t bytesHeld() const;
    // Whether `more` additions (at most kMaxBatchAhead) might take it past
    // its budget, or already have.
    bool full(std::size_t more) const;
    static constexpr std::size_t kMaxBatchAhead = 32;

    // For a spill: ends the additions for now and returns the entries in
    // collation order (as finish()). The views are kept in the lookup
    // table's memory, which the entries need no longer, so a spill takes
    // no more memory than the list holds. Valid until clear().
    std::span<std::string_view> sortForSpill(const AddressCollator& collator);
    // Where `entry` (a view of this list's) was first met in the list's
    // life: increasing with the order of addition, also across clear().
    std::uint64_t positionOf(std::string_view entry) const;
    // Empties the list for new additions, keeping its memory: the entries'
    // blocks are written again from the start and the lookup table, cleared,
    // keeps its size, so a list filled and emptied again and again asks the
    // kernel for no new pages.
    void clear();

private:
    static constexpr std::size_t kTallyBytes = sizeof(std::uint64_t) + sizeof(std::uint32_t);

    void prefetchSlot(std::uint64_t hash) const;
    void prefetchEntry(std::uint64_t hash) const;
    // Makes room for one more entry, then returns the free slot where
    // `address` belongs, or SIZE_MAX when an equal entry is there (counted
    // in its tally).
    std::size_t freeSlotFor(std::string_view address, std::uint64_t hash);
    void insertAt(std::size_t slot, std::string_view address, std::uint64_t hash);
    std::string_view entryAt(std::uint64_t offset) const;
    // Calls `visit(offset, entry)` for every entry, in the order added.
    template <class Visit>
    void forEachEntry(Visit&& visit) const;
    void grow();
    void rebuild(std::size_t capacity);
    // Moves up to `count` entries of the old table into the new one.
    void moveEntries(std::size_t count);
    bool inOldTable(std::string_view address, std::uint64_t hash);
    void countRepeat(std::uint64_t offset);
    void prepareNextTable();
    // Keeps the pages of a table no longer needed for entries to come.
    void recycle(LargeBlock<std::uint64_t> table);

    // The entries, each its length (LEB128) and its bytes, in blocks that
    // never move, so the list grows without copying what it holds. An
    // entry's offset is its block's index and its place in that block.
    std::vector<LargeBlock<char>> FBlocks;
    std::vector<std::size_t> FBlockUsed;
    std::size_t FCurrentBlock = 0;
    std::size_t FEntryBytes = 0;  // used in the blocks
    // A lookup table left behind by a growth is not handed back to the
    // kernel: its pages, already there, become blocks for entries, which
    // then need no fresh pages. Until then they wait here.
    std::vector<LargeBlock<char>> FSpareBlocks;
    std::size_t FSpareBytes = 0;
    std::vector<char> FBlockAdopted;  // per block: it was a spare, all its pages there
    std::size_t FAdoptedUnused = 0;  // bytes of adopted blocks not yet used  // the block additions go to (after clear(), blocks are reused)
    // The blocks by address, to tell an entry's block from its view.
    std::vector<std::pair<const char*, std::size_t>> FBlocksByAddress;
    std::uint64_t FGeneration = 0;  // clear() calls so far
    std::vector<std::string_view> FSpillViews;  // a spill's views when the table lacks the room
    std::size_t FBudget = SIZE_MAX;
    LargeBlock<std::uint64_t> FSlots;  // 0 = free, else tag << kOffsetBits | (offset + 1)
    // While the table grows, the entries added before are moved from the
    // old table a few at each addition, so no addition waits for all of
    // them; until then both tables are asked. The entries still to move
    // are those from FMoveBlock/FMovePlace up to FMoveEndBlock/FMoveEndPlace.
    LargeBlock<std::uint64_t> FOldSlots;
    // The table the next growth will take, made ahead once the table is
    // three eighths full and its pages touched one an addition: the kernel
    // then zeroes them a few at a time, not all at once when it is needed.
    LargeBlock<std::uint64_t> FNextSlots;
    std::size_t FNextTouched = 0;  // its bytes touched so far
    std::size_t FMoveBlock = 0;
    std::size_t FMovePlace = 0;
    std::size_t FMoveEndBlock = 0;
    std::size_t FMoveEndPlace = 0;
    std::size_t FCount = 0;
    std::size_t FTallyBytes;  // behind each entry's bytes: kTallyBytes with tallies on, else 0
    std::uint32_t FPlace = 0;
};

template <class Admit, class Added>
void ResultList::addBatch(const std::string_view* addresses, std::size_t count, Admit&& admit,
                          Added&& added) {
    constexpr std::size_t kAhead = 32;
    std::uint64_t hashes[kAhead];
    bool going = true;
    for (std::size_t first = 0; first < count && going; first += kAhead) {
        const std::size_t n = std::min(kAhead, count - first);
        for (std::size_t i = 0; i < n; ++i) hashes[i] = hashOf(addresses[first + i]);
        addHashedBatch(addresses + first, hashes, n, admit, [&] { return going = added(); });
    }
}

template <class Admit, class Added>
void ResultList::addHashedBatch(const std::string_view* addresses, const std::uint64_t* hashes,
                                std::size_t count, Admit&& admit, Added&& added) {
    constexpr std::size_t kAhead = 32;
    for (std::size_t first = 0; first < count; first += kAhead) {
        const std::size_t n = std::min(kAhead, count - first);
        for (std::size_t i = first; i < first + n; ++i) prefetchSlot(hashes[i]);
        for (std::size_t i = first; i < first + n; ++i) prefetchEntry(hashes[i]);
        for (std::size_t i = first; i < first + n; ++i) {
            const std::string_view address = addresses[i];
            const std::size_t slot = freeSlotFor(address, hashes[i]);
            if (slot == SIZE_MAX || !admit(address)) continue;
            insertAt(slot, address, hashes[i]);
            if (!added()) return;
        }
    }
}
