#include "collect/ResultList.h"

#include "collate/AddressCollator.h"
#include "base/Failure.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr unsigned kOffsetBits = 40;  // up to a terabyte of addresses
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;
// Entries go into blocks of this size; a longer one gets a block of its own.
constexpr unsigned kBlockBits = 26;
constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;
constexpr std::uint64_t kPlaceMask = kBlockSize - 1;
// Entries moved to a grown table per addition: enough that every entry has
// moved long before the table must grow again (after as many additions as
// there are entries to move).
constexpr std::size_t kMovesPerAddition = 16;
constexpr std::uint64_t kOnes = 0x0101010101010101ull;

// Eight bytes at once with A-Z turned into a-z, every other byte unchanged.
std::uint64_t lowerCasedWord(std::uint64_t word) {
    const std::uint64_t low7 = word & (0x7F * kOnes);
    const std::uint64_t atLeastA = low7 + (0x80 - 'A') * kOnes;
    const std::uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * kOnes;
    const std::uint64_t upper = atLeastA & ~aboveZ & ~word & (0x80 * kOnes);
    return word | (upper >> 2);
}

std::uint64_t loadWord(const char* bytes, std::size_t count) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, count);
    return word;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    std::size_t i = 0;
    for (; i + 8 <= a.size(); i += 8) {
        if (lowerCasedWord(loadWord(a.data() + i, 8)) != lowerCasedWord(loadWord(b.data() + i, 8))) {
            return false;
        }
    }
    const std::size_t rest = a.size() - i;
    return lowerCasedWord(loadWord(a.data() + i, rest)) == lowerCasedWord(loadWord(b.data() + i, rest));
}

std::uint64_t tagOf(std::uint64_t hash) { return hash >> kOffsetBits; }

}  // namespace

std::uint64_t ResultList::hashOf(std::string_view address) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = address.size() * kMultiplier;
    std::size_t i = 0;
    for (; i + 8 <= address.size(); i += 8) {
        hash = (hash ^ lowerCasedWord(loadWord(address.data() + i, 8))) * kMultiplier;
        hash ^= hash >> 29;
    }
    hash = (hash ^ lowerCasedWord(loadWord(address.data() + i, address.size() - i))) * kMultiplier;
    // Final mix, so both the low bits (the slot) and the high bits (the tag)
    // depend on every byte.
    hash ^= hash >> 32;
    hash *= 0xD6E8FEB86659FD93ull;
    hash ^= hash >> 32;
    return hash;
}

std::string_view ResultList::entryAt(std::uint64_t offset) const {
    const char* at = FBlocks[offset >> kBlockBits].data() + (offset & kPlaceMask);
    std::uint64_t length = 0;
    unsigned shift = 0;
    std::uint8_t byte;
    do {
        byte = static_cast<std::uint8_t>(*at++);
        length |= std::uint64_t{byte & 0x7Fu} << shift;
        shift += 7;
    } while (byte & 0x80);
    return {at, length};
}

template <class Visit>
void ResultList::forEachEntry(Visit&& visit) const {
    for (std::size_t block = 0; block < FBlocks.size(); ++block) {
        const char* base = FBlocks[block].data();
        for (std::size_t place = 0; place < FBlockUsed[block];) {
            const std::uint64_t offset = (std::uint64_t{block} << kBlockBits) | place;
            const std::string_view entry = entryAt(offset);
            visit(offset, entry);
            place = static_cast<std::size_t>(entry.data() + entry.size() + FTallyBytes - base);
        }
    }
}

void ResultList::prefetchSlot(std::uint64_t hash) const {
    if (FSlots.size() != 0) __builtin_prefetch(&FSlots[hash & (FSlots.size() - 1)]);
}

void ResultList::prefetchEntry(std::uint64_t hash) const {
    if (FSlots.size() == 0) return;
    const std::uint64_t value = FSlots[hash & (FSlots.size() - 1)];
    if (value != 0 && (value >> kOffsetBits) == tagOf(hash)) {
        const std::uint64_t offset = (value & kOffsetMask) - 1;
        __builtin_prefetch(FBlocks[offset >> kBlockBits].data() + (offset & kPlaceMask));
    }
}

std::size_t ResultList::freeSlotFor(std::string_view address, std::uint64_t hash) {
    if ((FCount + 1) * 2 > FSlots.size()) {
        grow();
    } else if (FOldSlots.size() != 0) {
        moveEntries(kMovesPerAddition);
    }
    if (FOldSlots.size() != 0 && inOldTable(address, hash)) return SIZE_MAX;
    const std::size_t mask = FSlots.size() - 1;
    const std::uint64_t tag = tagOf(hash);
    std::size_t slot = hash & mask;
    for (; FSlots[slot] != 0; slot = (slot + 1) & mask) {
        const std::uint64_t value = FSlots[slot];
        if ((value >> kOffsetBits) == tag &&
            equalIgnoringAsciiCase(entryAt((value & kOffsetMask) - 1), address)) {
            if (FTallyBytes != 0) countRepeat((value & kOffsetMask) - 1);
            return SIZE_MAX;
        }
    }
    return slot;
}

void ResultList::insertAt(std::size_t slot, std::string_view address, std::uint64_t hash) {
    char header[10];
    std::size_t headerSize = 0;
    for (std::uint64_t length = address.size(); ; length >>= 7) {
        if (length < 0x80) {
            header[headerSize++] = static_cast<char>(length);
            break;
        }
        header[headerSize++] = static_cast<char>((length & 0x7F) | 0x80);
    }
    const std::size_t need = headerSize + address.size() + FTallyBytes;
    // A spare's pages are there already, while the rest of a block from the
    // kernel is not yet: the spare goes first, and that rest waits (for the
    // list to be filled again after a clear()).
    const bool inSpare = FCurrentBlock < FBlocks.size() && FBlockAdopted[FCurrentBlock] &&
                         FBlockUsed[FCurrentBlock] + need <= FBlocks[FCurrentBlock].size();
    const bool takeSpare = !inSpare && !FSpareBlocks.empty() && FSpareBlocks.back().size() >= need;
    if (takeSpare) {
        FCurrentBlock = FBlocks.size();
    } else {
        while (FCurrentBlock < FBlocks.size() && FBlockUsed[FCurrentBlock] + need > FBlocks[FCurrentBlock].size()) {
            ++FCurrentBlock;
        }
    }
    if (FCurrentBlock == FBlocks.size()) {
        if (FBlocks.size() >= (std::size_t{1} << (kOffsetBits - kBlockBits))) throw Failure(FailureKind::OutOfMemory, {});
        if (takeSpare) {
            FSpareBytes -= FSpareBlocks.back().size();
            FAdoptedUnused += FSpareBlocks.back().size();
            FBlocks.push_back(std::move(FSpareBlocks.back()));
            FSpareBlocks.pop_back();
            FBlockAdopted.push_back(1);
        } else {
            FBlocks.emplace_back(std::max(kBlockSize, need), false);
            FBlockAdopted.push_back(0);
        }
        FBlockUsed.push_back(0);
        const std::pair<const char*, std::size_t> block{FBlocks.back().data(), FBlocks.size() - 1};
        FBlocksByAddress.insert(std::upper_bound(FBlocksByAddress.begin(), FBlocksByAddress.end(), block), block);
    }
    char* at = FBlocks[FCurrentBlock].data() + FBlockUsed[FCurrentBlock];
    std::memcpy(at, header, headerSize);
    std::memcpy(at + headerSize, address.data(), address.size());
    if (FTallyBytes != 0) {
        const std::uint64_t matches = 1;
        std::memcpy(at + headerSize + address.size(), &matches, sizeof matches);
        std::memcpy(at + headerSize + address.size() + sizeof matches, &FPlace, sizeof FPlace);
    }
    const std::uint64_t offset = (std::uint64_t{FCurrentBlock} << kBlockBits) | FBlockUsed[FCurrentBlock];
    FBlockUsed[FCurrentBlock] += need;
    if (FBlockAdopted[FCurrentBlock]) {
        FAdoptedUnused -= need;
    } else {
        FEntryBytes += need;
    }
    FSlots[slot] = (tagOf(hash) << kOffsetBits) | (offset + 1);
    ++FCount;
    prepareNextTable();
}

void ResultList::prepareNextTable() {
    if (FNextSlots.size() == 0) {
        if (FCount * 8 <= FSlots.size() * 3) return;
        // Past the budget the list is spilled, not grown.
        if (bytesHeld() + FSlots.size() * 2 * sizeof(std::uint64_t) > FBudget) return;
        FNextSlots = LargeBlock<std::uint64_t>(FSlots.size() * 2, true);
        FNextTouched = 0;
    }
    const std::size_t bytes = FNextSlots.size() * sizeof(std::uint64_t);
    if (FNextTouched >= bytes) return;
    // A page a time; it is zero already, so writing a zero changes nothing
    // but makes the kernel provide it now.
    volatile std::uint64_t* page = FNextSlots.data() + FNextTouched / sizeof(std::uint64_t);
    *page = 0;
    FNextTouched += 4096;
}

bool ResultList::add(std::string_view address) {
    const std::uint64_t hash = hashOf(address);
    const std::size_t slot = freeSlotFor(address, hash);
    if (slot == SIZE_MAX) return false;
    insertAt(slot, address, hash);
    return true;
}

void ResultList::countRepeat(std::uint64_t offset) {
    const std::string_view entry = entryAt(offset);
    char* at = const_cast<char*>(entry.data() + entry.size());  // the blocks are this list's own
    std::uint64_t matches;
    std::memcpy(&matches, at, sizeof matches);
    ++matches;
    std::memcpy(at, &matches, sizeof matches);
}

bool ResultList::inOldTable(std::string_view address, std::uint64_t hash) {
    const std::size_t mask = FOldSlots.size() - 1;
    const std::uint64_t tag = tagOf(hash);
    for (std::size_t slot = hash & mask; FOldSlots[slot] != 0; slot = (slot + 1) & mask) {
        const std::uint64_t value = FOldSlots[slot];
        if ((value >> kOffsetBits) == tag &&
            equalIgnoringAsciiCase(entryAt((value & kOffsetMask) - 1), address)) {
            if (FTallyBytes != 0) countRepeat((value & kOffsetMask) - 1);
            return true;
        }
    }
    return false;
}

void ResultList::grow() {
    std::size_t capacity = 1024;
    while (capacity <= (FCount + 1) * 2) capacity *= 2;
    if (FSlots.size() == 0 || FOldSlots.size() != 0) {
        // No table to grow from (a new list, or one finished), or a growth
        // not yet done: build the whole table now.
        recycle(std::move(FOldSlots));
        rebuild(capacity);
        return;
    }
    FOldSlots = std::move(FSlots);
    FSlots = FNextSlots.size() == capacity ? std::move(FNextSlots) : LargeBlock<std::uint64_t>(capacity, true);
    FNextSlots = LargeBlock<std::uint64_t>();
    FMoveBlock = FMovePlace = 0;
    FMoveEndBlock = FBlocks.empty() ? 0 : FCurrentBlock;
    FMoveEndPlace = FBlocks.empty() ? 0 : FBlockUsed[FCurrentBlock];
    moveEntries(kMovesPerAddition);
}

void ResultList::recycle(LargeBlock<std::uint64_t> table) {
    const std::size_t bytes = table.size() * sizeof(std::uint64_t);
    // Only memory from mmap may be cut into blocks (and freed a block at a
    // time); a table's size is a power of two, so the blocks are all whole.
    if (bytes < kHugePageBytes || (bytes > kBlockSize && bytes % kBlockSize != 0)) return;
    char* memory = reinterpret_cast<char*>(table.release());
    for (std::size_t at = 0; at < bytes; at += std::min(bytes, kBlockSize)) {
        FSpareBlocks.push_back(LargeBlock<char>::adopt(memory + at, std::min(bytes, kBlockSize)));
        FSpareBytes += FSpareBlocks.back().size();
    }
}

void ResultList::moveEntries(std::size_t count) {
    // The entries' hashes first, their new slots loaded ahead, then the
    // inserts: the waits for memory overlap.
    std::uint64_t hashes[kMovesPerAddition];
    std::uint64_t offsets[kMovesPerAddition];
    const std::size_t mask = FSlots.size() - 1;
    std::size_t taken = 0;
    while (taken < count && taken < kMovesPerAddition) {
        if (FMoveBlock == FMoveEndBlock && FMovePlace >= FMoveEndPlace) break;
        if (FMovePlace >= FBlockUsed[FMoveBlock]) {
            ++FMoveBlock;
            FMovePlace = 0;
            continue;
        }
        const std::uint64_t offset = (std::uint64_t{FMoveBlock} << kBlockBits) | FMovePlace;
        const std::string_view entry = entryAt(offset);
        hashes[taken] = hashOf(entry);
        offsets[taken] = offset;
        __builtin_prefetch(&FSlots[hashes[taken] & mask]);
        ++taken;
        FMovePlace = static_cast<std::size_t>(entry.data() + entry.size() + FTallyBytes - FBlocks[FMoveBlock].data());
    }
    for (std::size_t i = 0; i < taken; ++i) {
        std::size_t slot = hashes[i] & mask;
        while (FSlots[slot] != 0) slot = (slot + 1) & mask;
        FSlots[slot] = (tagOf(hashes[i]) << kOffsetBits) | (offsets[i] + 1);
    }
    if (FMoveBlock == FMoveEndBlock && FMovePlace >= FMoveEndPlace) recycle(std::move(FOldSlots));
}

// Builds the table from the entries, walked in the order added: a sequential
// read, and the hashes need no room of their own.
void ResultList::rebuild(std::size_t capacity) {
    FSlots = LargeBlock<std::uint64_t>();
    LargeBlock<std::uint64_t> slots(capacity, true);
    const std::size_t mask = capacity - 1;
    // A batch of hashes first, their slots loaded ahead, then the inserts.
    constexpr std::size_t kBatch = 32;
    std::uint64_t hashes[kBatch];
    std::uint64_t offsets[kBatch];
    std::size_t pending = 0;
    const auto insertPending = [&] {
        for (std::size_t i = 0; i < pending; ++i) {
            std::size_t slot = hashes[i] & mask;
            while (slots[slot] != 0) slot = (slot + 1) & mask;
            slots[slot] = (tagOf(hashes[i]) << kOffsetBits) | (offsets[i] + 1);
        }
        pending = 0;
    };
    forEachEntry([&](std::uint64_t offset, std::string_view entry) {
        hashes[pending] = hashOf(entry);
        offsets[pending] = offset;
        __builtin_prefetch(&slots[hashes[pending] & mask]);
        if (++pending == kBatch) insertPending();
    });
    insertPending();
    FSlots = std::move(slots);
}

std::vector<std::string_view> ResultList::finish(const AddressCollator& collator) {
    std::vector<std::string_view> entries;
    appendEntries(entries);
    collator.sort(entries);
    return entries;
}

void ResultList::appendEntries(std::vector<std::string_view>& entries) {
    endAdditions();
    const std::size_t before = entries.size();
    ReserveInHugePages(entries, before + FCount);
    entries.resize(before + FCount);
    placeEntries(entries.data() + before);
}

void ResultList::placeEntries(std::string_view* to) const {
    forEachEntry([&](std::uint64_t, std::string_view entry) { *to++ = entry; });
}

void ResultList::endAdditions() {
    FSpareBlocks.clear();
    FSpareBytes = 0;
    // No more entries come: the blocks' unused ends (all there, for a
    // block that was a table) make room for sorting.
    for (std::size_t block = 0; block < FBlocks.size(); ++block) {
        ReleaseUnusedLarge(FBlocks[block].data(), FBlocks[block].size(), FBlockUsed[block]);
    }
    FSlots = LargeBlock<std::uint64_t>();
    FOldSlots = LargeBlock<std::uint64_t>();
    FNextSlots = LargeBlock<std::uint64_t>();
}

std::size_t ResultList::bytesHeld() const {
    return (FSlots.size() + FOldSlots.size() + FNextSlots.size()) * sizeof(std::uint64_t) + FEntryBytes +
           FAdoptedUnused + FSpareBytes + FCount * 16;
}

bool ResultList::full(std::size_t more) const {
    if (FBudget == SIZE_MAX) return false;
    const std::size_t held = bytesHeld();
    if (held >= FBudget) return true;
    // A growth the budget has no room for: spill instead.
    const bool growing = FSlots.size() != 0 && FNextSlots.size() == 0 && (FCount + more + 1) * 2 > FSlots.size();
    return growing && held + FSlots.size() * 2 * sizeof(std::uint64_t) > FBudget;
}

std::span<std::string_view> ResultList::sortForSpill(const AddressCollator& collator) {
    FOldSlots = LargeBlock<std::uint64_t>();
    FNextSlots = LargeBlock<std::uint64_t>();
    FNextTouched = 0;
    std::span<std::string_view> entries;
    if (FSlots.size() * sizeof(std::uint64_t) >= FCount * sizeof(std::string_view)) {
        // The table is at most half full, so it always has the room.
        static_assert(alignof(std::string_view) <= alignof(std::uint64_t));
        auto* views = reinterpret_cast<std::string_view*>(FSlots.data());
        std::size_t i = 0;
        forEachEntry([&](std::uint64_t, std::string_view entry) { new (&views[i++]) std::string_view(entry); });
        entries = std::span<std::string_view>(views, i);
    } else {
        appendEntries(FSpillViews);
        entries = FSpillViews;
    }
    collator.sort(entries);
    return entries;
}

std::uint64_t ResultList::positionOf(std::string_view entry) const {
    const std::pair<const char*, std::size_t> probe{entry.data(), SIZE_MAX};
    const auto after = std::upper_bound(FBlocksByAddress.begin(), FBlocksByAddress.end(), probe);
    const auto& block = *(after - 1);
    const std::uint64_t offset = (std::uint64_t{block.second} << kBlockBits) |
                                 static_cast<std::uint64_t>(entry.data() - block.first);
    return (FGeneration << kOffsetBits) | offset;
}

void ResultList::clear() {
    FOldSlots = LargeBlock<std::uint64_t>();
    FNextSlots = LargeBlock<std::uint64_t>();
    FNextTouched = 0;
    FSpillViews = std::vector<std::string_view>();
    // The table's memory may have held views; it holds slots again.
    for (std::size_t i = 0; i < FSlots.size(); ++i) new (&FSlots[i]) std::uint64_t(0);
    std::fill(FBlockUsed.begin(), FBlockUsed.end(), 0);
    FCurrentBlock = 0;
    FEntryBytes = 0;
    FAdoptedUnused = 0;
    for (std::size_t block = 0; block < FBlocks.size(); ++block) {
        if (FBlockAdopted[block]) FAdoptedUnused += FBlocks[block].size();
    }
    FMoveBlock = FMovePlace = FMoveEndBlock = FMoveEndPlace = 0;
    FCount = 0;
    ++FGeneration;
}

EntryTally ResultList::tallyOf(std::string_view entry) const {
    return FTallyBytes == 0 ? EntryTally{} : tallyBehind(entry);
}

EntryTally ResultList::tallyBehind(std::string_view entry) {
    EntryTally tally;
    const char* at = entry.data() + entry.size();
    std::memcpy(&tally.matches, at, sizeof tally.matches);
    std::memcpy(&tally.firstPlace, at + sizeof tally.matches, sizeof tally.firstPlace);
    return tally;
}
