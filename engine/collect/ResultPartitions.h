#pragma once

#include "collect/ResultList.h"
#include "collect/SpillRun.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

class AddressCollator;
class CaseMovedContractions;
class ExclusionList;
class PlausibleAddressFilter;
class SpillMerge;

// The result list of a run, split by the addresses' hash into partitions
// that each core keeps on its own: the forms of one address always meet in
// one partition, in the order the run met them, so the form met first is
// the one kept, as in one list. One partition is kept on the calling
// thread; of several, each is kept on a worker of its own that the calling
// thread hands its addresses to in batches, so the scanning thread only
// hashes and hands out; no lock is taken on the way of an address.
//
// Each partition holds at most its share of the memory budget: at its
// budget it spills (its entries sorted, with their first-seen positions and
// tallies, to an unnamed temporary file) and starts empty, its memory kept
// for what follows; its last runs of one level are folded into one of the
// next, and when its runs reach its share of the runs one merge may open,
// they are merged into one. The end merges the runs with what is held
// (SpillMerge). The budget bounds the lists and the merges' read buffers
// together, which also sets how many runs a merge opens; a budget below a
// few MiB costs what a few MiB do.
class ResultPartitions {
public:
    struct Options {
        std::size_t partitions = 1;          // 1: everything on the calling thread
        std::size_t memoryBudget = SIZE_MAX;  // for all partitions together
        bool tallies = false;
        std::string localeId;               // the collation of spilled runs (AddressCollator)
        std::size_t maxOpenRuns = 0;        // merged in one pass; 0: what the process may open, less a margin
        // Count, per place (setPlace), the addresses added and the ones the
        // filter and the exclusions left out (PlaceCounts), where each
        // partition judges them.
        bool placeCounts = false;
        // add() admits only addresses whose domain this filter finds real
        // (hasRealDomain), asked before the exclusions and only for an
        // address the partition does not hold: one partition asks this one
        // on the calling thread, several a filter of each worker's own. The
        // addresses given must be cleaned (PlausibleAddressFilter::cleaned).
        const PlausibleAddressFilter* plausible = nullptr;
    };

    // What the additions of one place gave, by Options::placeCounts: the
    // addresses added (a spilled one met again counts again), the matches
    // the filter (Options::plausible) found no real domain in, and the
    // matches the exclusions left out. An address the filter drops is never
    // held, so each of its matches is judged and counted again.
    struct PlaceCounts {
        std::uint64_t added = 0;
        std::uint64_t implausible = 0;
        std::uint64_t excluded = 0;
    };

    explicit ResultPartitions(Options options);
    ~ResultPartitions();
    ResultPartitions(const ResultPartitions&) = delete;
    ResultPartitions& operator=(const ResultPartitions&) = delete;

    std::size_t partitions() const { return FParts.size(); }
    // Whether entries keep their EntryTally (Options::tallies).
    bool tallies() const { return FOptions.tallies; }
    // Options::plausible: null when every domain is let through.
    const PlausibleAddressFilter* plausible() const { return FOptions.plausible; }

    // The place of the additions from now on (ResultList::setPlace).
    void setPlace(std::uint32_t place);

    // Adds each of `addresses` that no entry equals, letter case ignored,
    // and that the filter (Options::plausible) and then `exclusions` let
    // through (both asked only for new addresses).
    // With one partition this happens now, and `added` is called after each
    // addition as ResultList::addBatch does. With more, the partitions'
    // workers add theirs a little later, each address judged by the
    // exclusions as they are now (a copy is taken when they change), and
    // `added` is not called. Throws a failure of a worker's (a spill that
    // could not be written) here.
    void add(const std::string_view* addresses, std::size_t count, const ExclusionList& exclusions,
             const std::function<bool()>& added);

    // Adds as ResultList::addBatch does, `admit` deciding for each address
    // the list does not hold, spilling at the budget: for a list of one
    // partition only, whose additions all happen on the calling thread.
    void addHere(const std::string_view* addresses, std::size_t count,
                 const std::function<bool(std::string_view)>& admit, const std::function<bool()>& added);

    // Entries held and spilled. Exact with one partition or after
    // waitIdle(); spilled entries may be met again later, so after a spill
    // it can count an address more than once.
    std::size_t count() const;
    // Hands on every address and waits until the workers have added them;
    // rethrows a worker's failure.
    void waitIdle();
    // After waitIdle(): calls `visit(place, counts)` for the counts of each
    // place (Options::placeCounts), summed over the partitions.
    template <class Visit>
    void forEachPlaceCount(Visit&& visit) const {
        std::unordered_map<std::uint32_t, PlaceCounts> total;
        for (const auto& part : FParts) {
            for (const auto& [place, counts] : part->placeCounts) {
                total[place].added += counts.added;
                total[place].implausible += counts.implausible;
                total[place].excluded += counts.excluded;
            }
        }
        for (const auto& [place, counts] : total) visit(place, counts);
    }
    // Whether some partition has spilled.
    bool spilled() const;
    // The runs spilled so far, by every partition.
    std::size_t runsSpilled() const { return FRunsSpilled; }

    // Ends the additions, when nothing was spilled: the entries in collation
    // order, views that live as long as this.
    std::vector<std::string_view> finish(const AddressCollator& collator);
    // The tally of an entry finish() returned.
    EntryTally tallyOf(std::string_view entry) const;
    // Ends the additions, when something was spilled: the merge of the runs
    // with the entries held, which lives no longer than this.
    std::unique_ptr<SpillMerge> finishMerge(const AddressCollator& collator);

private:
    struct Batch {
        std::string bytes;
        std::vector<std::uint32_t> ends;  // of each address in `bytes`
        std::vector<std::uint64_t> hashes;
        std::shared_ptr<const ExclusionList> exclusions;
        std::uint32_t place = 0;
    };
    struct Part {
        // Out of line, where the filter is a complete type.
        explicit Part(bool tallies);
        ~Part();
        ResultList list;
        std::vector<SpilledRun> runs;
        std::vector<unsigned> runLevels;  // of each run: 0 spilled, L + 1 folded from runs of level L
        std::uint64_t spilledCount = 0;
        std::atomic<std::size_t> count{0};  // held and spilled, published after each batch
        std::unordered_map<std::uint32_t, PlaceCounts> placeCounts;  // by the thread that adds
        // Options::plausible with one partition; with several, a worker's own.
        const PlausibleAddressFilter* plausible = nullptr;
        std::unique_ptr<PlausibleAddressFilter> ownFilter;
        // The worker's (of each partition when there are several), under `mutex`.
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::unique_ptr<Batch>> queue;
        std::vector<std::unique_ptr<Batch>> spare;
        bool busy = false;
        bool stopping = false;
        std::exception_ptr failure;
        std::unique_ptr<Batch> pending;  // being filled by the calling thread
        std::thread thread;
    };

    // The first partition with a worker: none has one when there is one.
    std::size_t firstWorker() const { return FParts.size() > 1 ? 0 : 1; }
    void work(Part& part);
    // Adds what may be added to `part` (on its own thread), spilling when full.
    template <class Admit>
    void addTo(Part& part, const std::string_view* addresses, const std::uint64_t* hashes, std::size_t count,
               Admit&& admit, const std::function<bool()>& added);
    // addTo() with the part's filter and the exclusions judging, counting
    // for `place` when asked.
    void addExcluding(Part& part, const std::string_view* addresses, const std::uint64_t* hashes,
                      std::size_t count, const ExclusionList& exclusions, std::uint32_t place,
                      const std::function<bool()>& added);
    void spill(Part& part);
    void send(Part& part);
    void sendAll();
    void stopWorkers();
    void rethrowFailure();
    const AddressCollator& spillCollator();

    Options FOptions;
    std::vector<std::unique_ptr<Part>> FParts;
    std::uint32_t FPlace = 0;
    std::shared_ptr<const ExclusionList> FExclusions;  // the copy batches take
    std::uint64_t FExclusionsGeneration = 0;
    std::atomic<bool> FFailed{false};
    std::atomic<bool> FSpilled{false};
    std::atomic<std::size_t> FRunsSpilled{0};
    std::once_flag FCollatorMade;
    std::unique_ptr<AddressCollator> FCollator;
    std::unique_ptr<CaseMovedContractions> FMoved;
    std::size_t FMaxOpenRuns;  // in one pass, by all partitions together
    std::size_t FRunBuffer;    // each run reader's buffer
    // The hashes of a call of add() with one partition, reused.
    std::vector<std::uint64_t> FOwnHashes;
};
