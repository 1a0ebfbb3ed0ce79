#pragma once

#include "collate/CaseMovedContractions.h"
#include "collect/SpillRun.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class AddressCollator;

// Merges `runs` into one run: each address once but, under `moved`'s
// contractions, the forms that are no neighbours of each other (each with its
// own position and tally, for the final merge to choose from); the form met
// first, and the tallies summed, for every other address. For more runs than
// can be open at once. Throws Failure as SpillRunReader and SpillRunWriter do.
SpilledRun MergeSpilledRuns(const AddressCollator& collator, const CaseMovedContractions& moved,
                            std::vector<std::unique_ptr<SpillRunReader>> runs, bool tallies);

// Merges the spilled runs of a result list and the entries it still holds
// into the result one list in memory would have given: each address once,
// letter case ignored, in the form met first, in the result's order, with
// its tally summed over every form. One pass, k-way through a tournament of
// the sources' current records (LoserTree); ties (forms of one address) go
// to the smallest first-seen position. Only when the runs outnumber `maxOpenRuns` are groups
// of them merged into longer runs first.
//
// Forms of one address are neighbours in the order, except under a locale
// with contractions that letter case moves (CaseMovedContractions: Danish
// "aa"): there the sources are read once first to note, for each address
// holding one, the position of its first form and its summed tally; only
// those addresses are kept in memory.
class SpillMerge {
public:
    // `rest`: the entries held in memory, in collation order, each met
    // after every spilled one; with `tallies`, each carries its tally behind
    // its bytes (ResultList::tallyBehind). `bufferBytes`: each run's read
    // buffer. Throws Failure as SpillRunReader and SpillRunWriter do.
    SpillMerge(const AddressCollator& collator, const std::string& localeId, std::vector<SpilledRun> runs,
               std::vector<std::string_view> rest, bool tallies, std::size_t maxOpenRuns,
               std::size_t bufferBytes);
    ~SpillMerge();

    // The records the merge reads: the measure of its progress.
    std::uint64_t steps() const { return FSteps; }

    // Calls `emit` with each address of the result and its tally, in order,
    // once; stops when `emit` returns false. Adds each record read to `done`.
    using Emit = std::function<bool(std::string_view address, const EntryTally& tally)>;
    bool forEach(const Emit& emit, std::atomic<std::uint64_t>* done = nullptr);

    // Addresses given out so far.
    std::uint64_t count() const { return FCount; }

    // Back to the first address, so forEach() gives the same again: for a
    // result whose writing failed, to be written elsewhere.
    void rewind();

private:
    struct FirstForm {
        std::uint64_t position;
        EntryTally tally;
    };

    void noteFirstForms();

    const AddressCollator& FCollator;
    CaseMovedContractions FMoved;
    bool FTallies;
    std::size_t FBufferBytes;
    std::vector<std::unique_ptr<SpillRunReader>> FRuns;
    std::vector<std::string_view> FRest;
    std::unordered_map<std::string, FirstForm> FFirstForms;  // lower-cased address -> its first form
    std::uint64_t FSteps = 0;
    std::uint64_t FCount = 0;
};
