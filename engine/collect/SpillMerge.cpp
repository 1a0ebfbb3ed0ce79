#include "collect/SpillMerge.h"

#include "base/AsciiCase.h"
#include "base/WriteAll.h"
#include "collate/AddressCollator.h"

#include <algorithm>

namespace {

constexpr std::size_t kOutputBytes = std::size_t{1} << 20;
// Records read between two updates of the shared progress count.
constexpr std::uint64_t kProgressEvery = 4096;

// The entries held in memory come after every spilled one.
constexpr std::uint64_t kRestPosition = UINT64_MAX;

}  // namespace

// The runs and the rest as one heap of cursors, each at its current record.
namespace {

class MergeSources {
public:
    struct Cursor {
        SpillRunReader* run;  // null: the rest
        std::size_t restIndex;
        std::string_view address;
        std::uint64_t position;
        EntryTally tally;
        bool tabled;  // AddressCollator::tabled(address)
    };

    // The heap's order reversed (std's heaps put the greatest first). Ties
    // go to the form met first.
    struct After {
        const MergeSources* sources;
        bool operator()(std::size_t a, std::size_t b) const {
            const Cursor& x = sources->FCursors[a];
            const Cursor& y = sources->FCursors[b];
            const int order = x.tabled && y.tabled ? sources->FCollator.compareTabled(x.address, y.address)
                                                   : sources->FCollator.compare(x.address, y.address);
            return order != 0 ? order > 0 : x.position > y.position;
        }
    };
    After after() const { return After{this}; }

    MergeSources(const AddressCollator& collator, const std::vector<SpillRunReader*>& runs,
            const std::vector<std::string_view>* rest, bool tallies, std::atomic<std::uint64_t>* done)
        : FCollator(collator), FRest(rest), FTallies(tallies), FDone(done) {
        for (SpillRunReader* run : runs) FCursors.push_back(Cursor{run, 0, {}, 0, {}, false});
        if (rest) FCursors.push_back(Cursor{nullptr, 0, {}, kRestPosition, {}, false});
        for (std::size_t i = 0; i < FCursors.size(); ++i) {
            if (load(i)) FHeap.push_back(i);
        }
        std::make_heap(FHeap.begin(), FHeap.end(), after());
    }

    ~MergeSources() { flushDone(); }

    bool empty() const { return FHeap.empty(); }
    // Takes the first record out of the heap; its cursor stays on it until
    // putBack().
    const Cursor& take() {
        std::pop_heap(FHeap.begin(), FHeap.end(), after());
        FTaken = FHeap.back();
        FHeap.pop_back();
        return FCursors[FTaken];
    }
    // Moves the taken cursor on and back into the heap.
    void putBack() {
        if (load(FTaken)) {
            FHeap.push_back(FTaken);
            std::push_heap(FHeap.begin(), FHeap.end(), after());
        }
    }
    // Whether the first record in the heap is `address`, letter case ignored.
    bool nextIs(std::string_view address) const {
        return !FHeap.empty() && EqualIgnoringAsciiCase(FCursors[FHeap.front()].address, address);
    }
    // Adds the first record's tally to `tally` and skips it.
    void skipInto(EntryTally& tally) {
        std::pop_heap(FHeap.begin(), FHeap.end(), after());
        const std::size_t same = FHeap.back();
        tally.matches += FCursors[same].tally.matches;
        if (load(same)) {
            std::push_heap(FHeap.begin(), FHeap.end(), after());
        } else {
            FHeap.pop_back();
        }
    }

private:
    // Moves cursor `i` to its next record; false at its end.
    bool load(std::size_t i) {
        Cursor& cursor = FCursors[i];
        if (++FUnreported == kProgressEvery) flushDone();
        if (cursor.run) {
            if (!cursor.run->next()) return false;
            cursor.address = cursor.run->address();
            cursor.position = cursor.run->position();
            cursor.tally = cursor.run->tally();
            cursor.tabled = FCollator.tabled(cursor.address);
            return true;
        }
        if (cursor.restIndex == FRest->size()) return false;
        cursor.address = (*FRest)[cursor.restIndex++];
        if (FTallies) cursor.tally = ResultList::tallyBehind(cursor.address);
        cursor.tabled = FCollator.tabled(cursor.address);
        return true;
    }
    void flushDone() {
        if (FDone) *FDone += FUnreported;
        FUnreported = 0;
    }
    const AddressCollator& FCollator;
    const std::vector<std::string_view>* FRest;
    bool FTallies;
    std::atomic<std::uint64_t>* FDone;
    std::uint64_t FUnreported = 0;
    std::vector<Cursor> FCursors;
    std::vector<std::size_t> FHeap;
    std::size_t FTaken = 0;
};

}  // namespace

SpilledRun MergeSpilledRuns(const AddressCollator& collator, const CaseMovedContractions& moved,
                            std::vector<std::unique_ptr<SpillRunReader>> runs, bool tallies) {
    std::vector<SpillRunReader*> group;
    for (const auto& run : runs) group.push_back(run.get());
    SpillRunWriter writer(tallies);
    std::string lower;
    MergeSources sources(collator, group, nullptr, tallies, nullptr);
    while (!sources.empty()) {
        const MergeSources::Cursor& first = sources.take();
        EntryTally tally = first.tally;
        AsciiLowerCaseInto(first.address, lower);
        // A form of an address holding a contraction that letter case moves
        // is no neighbour of its other forms: it is kept as it is.
        if (moved.empty() || !moved.within(lower)) {
            while (sources.nextIs(first.address)) sources.skipInto(tally);
        }
        writer.add(first.address, first.position, tally);
        sources.putBack();
    }
    return writer.finish();
}

SpillMerge::SpillMerge(const AddressCollator& collator, const std::string& localeId, std::vector<SpilledRun> runs,
                       std::vector<std::string_view> rest, bool tallies, std::size_t maxOpenRuns,
                       std::size_t bufferBytes)
    : FCollator(collator), FMoved(localeId), FTallies(tallies), FBufferBytes(bufferBytes), FRest(std::move(rest)) {
    for (SpilledRun& run : runs) {
        FRuns.push_back(std::make_unique<SpillRunReader>(std::move(run), tallies, bufferBytes));
    }
    // Too many runs to open at once: the first ones merged into one, again
    // and again.
    const std::size_t open = std::max<std::size_t>(maxOpenRuns, 2);
    while (FRuns.size() > open) {
        std::vector<std::unique_ptr<SpillRunReader>> group;
        for (std::size_t i = 0; i < open; ++i) group.push_back(std::move(FRuns[i]));
        FRuns.erase(FRuns.begin(), FRuns.begin() + static_cast<std::ptrdiff_t>(open));
        SpilledRun merged = MergeSpilledRuns(FCollator, FMoved, std::move(group), tallies);
        FRuns.push_back(std::make_unique<SpillRunReader>(std::move(merged), tallies, bufferBytes));
    }
    if (!FMoved.empty()) noteFirstForms();
    for (const auto& run : FRuns) FSteps += run->count();
    FSteps += FRest.size();
}

SpillMerge::~SpillMerge() = default;

void SpillMerge::noteFirstForms() {
    std::string lower;
    const auto note = [&](std::string_view address, std::uint64_t position, const EntryTally& tally) {
        AsciiLowerCaseInto(address, lower);
        if (!FMoved.within(lower)) return;
        const auto [at, added] = FFirstForms.try_emplace(lower, FirstForm{position, tally});
        if (added) return;
        FirstForm& form = at->second;
        const std::uint64_t matches = form.tally.matches + tally.matches;
        if (position < form.position) form = FirstForm{position, tally};
        form.tally.matches = matches;
    };
    for (const auto& run : FRuns) {
        while (run->next()) note(run->address(), run->position(), run->tally());
        run->rewind();
    }
    for (const std::string_view address : FRest) {
        note(address, kRestPosition, FTallies ? ResultList::tallyBehind(address) : EntryTally{});
    }
}

bool SpillMerge::forEach(const Emit& emit, std::atomic<std::uint64_t>* done) {
    std::vector<SpillRunReader*> runs;
    for (const auto& run : FRuns) runs.push_back(run.get());
    MergeSources sources(FCollator, runs, &FRest, FTallies, done);
    std::string lower;
    while (!sources.empty()) {
        const MergeSources::Cursor& first = sources.take();
        if (!FMoved.empty()) {
            AsciiLowerCaseInto(first.address, lower);
            if (FMoved.within(lower)) {
                // Its other forms may sort anywhere: the first one met is
                // given where it sorts, with the tally of them all.
                const auto noted = FFirstForms.find(lower);
                if (noted != FFirstForms.end() && noted->second.position == first.position) {
                    ++FCount;
                    if (!emit(first.address, noted->second.tally)) return false;
                }
                sources.putBack();
                continue;
            }
        }
        EntryTally tally = first.tally;
        while (sources.nextIs(first.address)) sources.skipInto(tally);
        ++FCount;
        if (!emit(first.address, tally)) return false;
        sources.putBack();
    }
    return true;
}

bool SpillMerge::writeTo(int fd, std::atomic<std::uint64_t>* done) {
    std::string block;
    block.reserve(kOutputBytes + 2);
    const bool written = forEach(
        [&](std::string_view address, const EntryTally&) {
            if (!block.empty() && block.size() + address.size() + 2 > kOutputBytes) {
                if (!WriteOutputBlock(fd, block)) return false;
                block.clear();
            }
            block.append(address);
            block.append("\r\n");
            return true;
        },
        done);
    return written && WriteOutputBlock(fd, block);
}

void SpillMerge::rewind() {
    for (const auto& run : FRuns) run->rewind();
    FCount = 0;
}
