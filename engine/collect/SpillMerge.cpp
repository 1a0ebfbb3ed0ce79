#include "collect/SpillMerge.h"

#include "base/AsciiCase.h"
#include "base/LoserTree.h"
#include "collate/AddressCollator.h"

#include <algorithm>

namespace {

// Records read between two updates of the shared progress count.
constexpr std::uint64_t kProgressEvery = 4096;

// The entries held in memory come after every spilled one.
constexpr std::uint64_t kRestPosition = UINT64_MAX;

}  // namespace

// The runs and the rest as a tournament of cursors, each at its current
// record; a record's collation key, where the tables give one, is made once,
// as the record is read.
namespace {

class MergeSources {
public:
    struct Cursor {
        SpillRunReader* run;  // null: the rest
        std::size_t restIndex;
        std::string_view address;
        std::uint64_t position;
        EntryTally tally;
        bool tabled;      // AddressCollator::tabled(address)
        std::string key;  // AddressCollator::tabledKey(address), when tabled
    };

    MergeSources(const AddressCollator& collator, const std::vector<SpillRunReader*>& runs,
                 const std::vector<std::string_view>* rest, bool tallies, std::atomic<std::uint64_t>* done)
        : FCollator(collator), FRest(rest), FTallies(tallies), FDone(done) {
        for (SpillRunReader* run : runs) FCursors.push_back(Cursor{run, 0, {}, 0, {}, false, {}});
        if (rest) FCursors.push_back(Cursor{nullptr, 0, {}, kRestPosition, {}, false, {}});
        FEnded.assign(FCursors.size(), false);
        for (std::size_t i = 0; i < FCursors.size(); ++i) {
            FEnded[i] = !load(i);
            if (!FEnded[i]) ++FLive;
        }
        FTree.start(FCursors.size(), [this](std::size_t a, std::size_t b) { return ahead(a, b); });
    }

    ~MergeSources() { flushDone(); }

    bool empty() const { return FLive == 0; }
    // The first record of all; valid until next().
    const Cursor& first() const { return FCursors[FTree.first()]; }
    // Moves the first cursor on to its next record.
    void next() {
        const std::size_t taken = FTree.first();
        if (!load(taken)) {
            FEnded[taken] = true;
            --FLive;
        }
        FTree.replay([this](std::size_t a, std::size_t b) { return ahead(a, b); });
    }

private:
    // The order of the records; ties go to the form met first. Ended
    // cursors come last.
    bool ahead(std::size_t a, std::size_t b) const {
        if (FEnded[a] || FEnded[b]) return FEnded[a] == FEnded[b] ? a < b : FEnded[b];
        const Cursor& x = FCursors[a];
        const Cursor& y = FCursors[b];
        const int order = x.tabled && y.tabled ? std::string_view(x.key).compare(y.key)
                                               : FCollator.compare(x.address, y.address);
        if (order != 0) return order < 0;
        return x.position != y.position ? x.position < y.position : a < b;
    }
    // Moves cursor `i` to its next record; false at its end.
    bool load(std::size_t i) {
        Cursor& cursor = FCursors[i];
        if (++FUnreported == kProgressEvery) flushDone();
        if (cursor.run) {
            if (!cursor.run->next()) return false;
            cursor.address = cursor.run->address();
            cursor.position = cursor.run->position();
            cursor.tally = cursor.run->tally();
        } else {
            if (cursor.restIndex == FRest->size()) return false;
            cursor.address = (*FRest)[cursor.restIndex++];
            if (FTallies) cursor.tally = ResultList::tallyBehind(cursor.address);
        }
        cursor.tabled = FCollator.tabled(cursor.address);
        if (cursor.tabled) FCollator.tabledKey(cursor.address, cursor.key);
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
    std::vector<bool> FEnded;  // by cursor: no record left
    std::size_t FLive = 0;     // cursors not ended
    LoserTree FTree;
};

// Takes the first record and every later form of its address (its
// neighbours in the order): the form met first, its position, and the
// matches of them all.
struct TakenRecord {
    std::string address;
    std::uint64_t position = 0;
    EntryTally tally;
};

void TakeWithNeighbours(MergeSources& sources, TakenRecord& taken) {
    const MergeSources::Cursor& first = sources.first();
    taken.address.assign(first.address);
    taken.position = first.position;
    taken.tally = first.tally;
    sources.next();
    while (!sources.empty() && EqualIgnoringAsciiCase(sources.first().address, taken.address)) {
        taken.tally.matches += sources.first().tally.matches;
        sources.next();
    }
}

}  // namespace

SpilledRun MergeSpilledRuns(const AddressCollator& collator, const CaseMovedContractions& moved,
                            std::vector<std::unique_ptr<SpillRunReader>> runs, bool tallies) {
    std::vector<SpillRunReader*> group;
    for (const auto& run : runs) group.push_back(run.get());
    SpillRunWriter writer(tallies);
    std::string lower;
    TakenRecord taken;
    MergeSources sources(collator, group, nullptr, tallies, nullptr);
    while (!sources.empty()) {
        const MergeSources::Cursor& first = sources.first();
        AsciiLowerCaseInto(first.address, lower);
        // A form of an address holding a contraction that letter case moves
        // is no neighbour of its other forms: it is kept as it is.
        if (!moved.empty() && moved.within(lower)) {
            writer.add(first.address, first.position, first.tally);
            sources.next();
            continue;
        }
        TakeWithNeighbours(sources, taken);
        writer.add(taken.address, taken.position, taken.tally);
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
    TakenRecord taken;
    while (!sources.empty()) {
        const MergeSources::Cursor& first = sources.first();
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
                sources.next();
                continue;
            }
        }
        TakeWithNeighbours(sources, taken);
        ++FCount;
        if (!emit(taken.address, taken.tally)) return false;
    }
    return true;
}

void SpillMerge::rewind() {
    for (const auto& run : FRuns) run->rewind();
    FCount = 0;
}
