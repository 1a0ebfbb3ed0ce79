#include "collect/ResultPartitions.h"

#include "base/ParallelParts.h"
#include "collate/AddressCollator.h"
#include "collate/CaseMovedContractions.h"
#include "collect/SpillMerge.h"
#include "filter/PlausibleAddressFilter.h"
#include "match/ExclusionList.h"

#include <sys/resource.h>

#include <algorithm>
#include <cassert>

namespace {

// A batch goes to its worker at this many addresses or bytes: large enough
// that handing it over costs nothing per address, small enough to stay in
// the cache.
constexpr std::size_t kBatchAddresses = 4096;
constexpr std::size_t kBatchBytes = std::size_t{128} << 10;
// Batches waiting for one worker before the calling thread waits too.
constexpr std::size_t kQueueDepth = 8;
// What the merges' read buffers may take together: a sixteenth of the
// budget within these bounds, taken from the list's share; each buffer's
// bounds. The floor is what a tiny budget costs, and no smaller budget
// costs more than a larger one.
constexpr std::size_t kLeastMergeBytes = std::size_t{1} << 20;
constexpr std::size_t kMostMergeBytes = std::size_t{64} << 20;
constexpr std::size_t kMinRunBuffer = std::size_t{4} << 10;
constexpr std::size_t kMaxRunBuffer = std::size_t{1} << 20;
// A partition folds this many runs of one level into one of the next, so
// each entry is written again only a few times however many spills there
// are.
constexpr std::size_t kMostRunsAtALevel = 8;

std::size_t openableRuns() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1000;
    // A margin for the files the run itself has open.
    return limit.rlim_cur > 80 ? static_cast<std::size_t>(limit.rlim_cur) - 64 : 16;
}

}  // namespace

ResultPartitions::ResultPartitions(Options options) : FOptions(std::move(options)) {
    const std::size_t parts = std::max<std::size_t>(FOptions.partitions, 1);
    // The budget bounds what the run holds: the lists, the merges' buffers,
    // and an eighth for the rest (blocks read ahead, batches on their way,
    // a spill's sort and writer, the program itself), which the lists do
    // not count entry by entry.
    const std::size_t budget = FOptions.memoryBudget;
    const std::size_t mergeBytes =
        budget == SIZE_MAX ? kMostMergeBytes : std::clamp(budget / 16, kLeastMergeBytes, kMostMergeBytes);
    // Never less than half: a larger budget never gives the lists less.
    const std::size_t listBytes = budget == SIZE_MAX ? SIZE_MAX
                                  : budget > 2 * mergeBytes ? std::max(budget / 2, budget - mergeBytes - budget / 8)
                                                            : budget / 2;
    FRunBuffer = std::clamp(mergeBytes / 64, kMinRunBuffer, kMaxRunBuffer);
    FMaxOpenRuns = std::min(FOptions.maxOpenRuns != 0 ? FOptions.maxOpenRuns : openableRuns(),
                            std::max(mergeBytes / FRunBuffer, 2 * parts));
    for (std::size_t i = 0; i < parts; ++i) {
        FParts.push_back(std::make_unique<Part>(FOptions.tallies));
        Part& part = *FParts.back();
        if (listBytes != SIZE_MAX) part.list.setBudget(listBytes / parts);
        // A filter remembers its verdicts, so each thread has its own; the
        // suffix list it loads is small.
        if (FOptions.plausible != nullptr && parts > 1) part.ownFilter = std::make_unique<PlausibleAddressFilter>();
        part.plausible = parts > 1 ? part.ownFilter.get() : FOptions.plausible;
    }
    try {
        for (std::size_t i = firstWorker(); i < parts; ++i) {
            Part& part = *FParts[i];
            part.thread = std::thread([this, &part] { work(part); });
        }
    } catch (...) {
        stopWorkers();
        throw;
    }
}

ResultPartitions::~ResultPartitions() { stopWorkers(); }

ResultPartitions::Part::Part(bool tallies) : list(tallies) {}

ResultPartitions::Part::~Part() = default;

void ResultPartitions::stopWorkers() {
    for (std::size_t i = firstWorker(); i < FParts.size(); ++i) {
        Part& part = *FParts[i];
        if (!part.thread.joinable()) continue;
        {
            const std::lock_guard lock(part.mutex);
            part.stopping = true;
        }
        part.changed.notify_all();
        part.thread.join();
    }
}

void ResultPartitions::setPlace(std::uint32_t place) {
    if (place == FPlace) return;
    sendAll();  // what was met before goes with the place it was met in
    FPlace = place;
    if (FParts.size() == 1) FParts[0]->list.setPlace(place);
}

const AddressCollator& ResultPartitions::spillCollator() {
    std::call_once(FCollatorMade, [this] {
        FCollator = std::make_unique<AddressCollator>(FOptions.localeId);
        FMoved = std::make_unique<CaseMovedContractions>(FOptions.localeId);
    });
    return *FCollator;
}

void ResultPartitions::spill(Part& part) {
    const AddressCollator& collator = spillCollator();
    const std::span<std::string_view> entries = part.list.sortForSpill(collator);
    SpillRunWriter writer(FOptions.tallies);
    for (const std::string_view entry : entries) {
        writer.add(entry, part.list.positionOf(entry), part.list.tallyOf(entry));
    }
    part.runs.push_back(writer.finish());
    part.runLevels.push_back(0);
    part.spilledCount += entries.size();
    part.list.clear();
    // Runs held open are files and buffers: the last runs of one level
    // become one of the next, and past what a merge may open, all become one.
    const std::size_t most = std::max<std::size_t>(FMaxOpenRuns / FParts.size(), 2);
    const std::size_t atALevel = std::clamp<std::size_t>(most / 4, 2, kMostRunsAtALevel);
    for (;;) {
        const std::size_t runs = part.runs.size();
        std::size_t fold = 0;
        if (runs >= most) {
            fold = runs;
        } else if (runs >= atALevel &&
                   std::all_of(part.runLevels.end() - static_cast<std::ptrdiff_t>(atALevel), part.runLevels.end(),
                               [&](unsigned level) { return level == part.runLevels.back(); })) {
            fold = atALevel;
        }
        if (fold == 0) break;
        unsigned level = 0;
        for (std::size_t i = runs - fold; i < runs; ++i) level = std::max(level, part.runLevels[i] + 1);
        std::vector<std::unique_ptr<SpillRunReader>> readers;
        for (std::size_t i = runs - fold; i < runs; ++i) {
            readers.push_back(std::make_unique<SpillRunReader>(std::move(part.runs[i]), FOptions.tallies, FRunBuffer));
        }
        part.runs.resize(runs - fold);
        part.runLevels.resize(runs - fold);
        part.runs.push_back(MergeSpilledRuns(collator, *FMoved, std::move(readers), FOptions.tallies));
        part.runLevels.push_back(level);
    }
    FSpilled = true;
    ++FRunsSpilled;
}

template <class Admit>
void ResultPartitions::addTo(Part& part, const std::string_view* addresses, const std::uint64_t* hashes,
                             std::size_t count, Admit&& admit, const std::function<bool()>& added) {
    bool going = true;
    for (std::size_t first = 0; first < count && going; first += ResultList::kMaxBatchAhead) {
        const std::size_t n = std::min(ResultList::kMaxBatchAhead, count - first);
        if (part.list.full(n) && part.list.count() > 0) spill(part);
        part.list.addHashedBatch(addresses + first, hashes + first, n, admit, [&] {
            if (!added) return true;
            part.count.store(part.spilledCount + part.list.count(), std::memory_order_relaxed);
            return going = added();
        });
    }
    part.count.store(part.spilledCount + part.list.count(), std::memory_order_relaxed);
}

void ResultPartitions::addExcluding(Part& part, const std::string_view* addresses, const std::uint64_t* hashes,
                                    std::size_t count, const ExclusionList& exclusions, std::uint32_t place,
                                    const std::function<bool()>& added) {
    const PlausibleAddressFilter* const filter = part.plausible;
    if (!FOptions.placeCounts) {
        addTo(
            part, addresses, hashes, count,
            [&](std::string_view address) {
                return (filter == nullptr || filter->hasRealDomain(address)) && !exclusions.excludes(address);
            },
            added);
        return;
    }
    PlaceCounts& counts = part.placeCounts[place];
    addTo(
        part, addresses, hashes, count,
        [&](std::string_view address) {
            if (filter != nullptr && !filter->hasRealDomain(address)) {
                ++counts.implausible;
                return false;
            }
            if (!exclusions.excludes(address)) return true;
            ++counts.excluded;
            return false;
        },
        [&] {
            ++counts.added;
            return added ? added() : true;
        });
}

void ResultPartitions::add(const std::string_view* addresses, std::size_t count, const ExclusionList& exclusions,
                           const std::function<bool()>& added) {
    if (FParts.size() == 1) {
        FOwnHashes.resize(count);
        for (std::size_t i = 0; i < count; ++i) FOwnHashes[i] = ResultList::hashOf(addresses[i]);
        addExcluding(*FParts[0], addresses, FOwnHashes.data(), count, exclusions, FPlace, added);
        return;
    }
    if (FFailed) rethrowFailure();
    if (!FExclusions || exclusions.generation() != FExclusionsGeneration) {
        sendAll();  // what was met before is judged by the exclusions of then
        FExclusions = std::make_shared<const ExclusionList>(exclusions);
        FExclusionsGeneration = exclusions.generation();
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t hash = ResultList::hashOf(addresses[i]);
        // Bits the table's slot and tag leave alone.
        const std::size_t index = ((hash >> 32) & 0xFF) % FParts.size();
        Part& part = *FParts[index];
        if (!part.pending) {
            const std::lock_guard lock(part.mutex);
            if (!part.spare.empty()) {
                part.pending = std::move(part.spare.back());
                part.spare.pop_back();
            }
        }
        if (!part.pending) part.pending = std::make_unique<Batch>();
        Batch& batch = *part.pending;
        batch.bytes.append(addresses[i]);
        batch.ends.push_back(static_cast<std::uint32_t>(batch.bytes.size()));
        batch.hashes.push_back(hash);
        if (batch.ends.size() >= kBatchAddresses || batch.bytes.size() >= kBatchBytes) send(part);
    }
}

void ResultPartitions::addHere(const std::string_view* addresses, std::size_t count,
                               const std::function<bool(std::string_view)>& admit,
                               const std::function<bool()>& added) {
    assert(FParts.size() == 1);
    FOwnHashes.resize(count);
    for (std::size_t i = 0; i < count; ++i) FOwnHashes[i] = ResultList::hashOf(addresses[i]);
    addTo(*FParts[0], addresses, FOwnHashes.data(), count, admit, added);
}

void ResultPartitions::send(Part& part) {
    if (!part.pending || part.pending->ends.empty()) return;
    part.pending->exclusions = FExclusions;
    part.pending->place = FPlace;
    {
        std::unique_lock lock(part.mutex);
        part.changed.wait(lock, [&] { return part.queue.size() < kQueueDepth || part.failure; });
        part.queue.push_back(std::move(part.pending));
    }
    part.changed.notify_all();
    if (FFailed) rethrowFailure();
}

void ResultPartitions::sendAll() {
    for (std::size_t i = firstWorker(); i < FParts.size(); ++i) send(*FParts[i]);
}

void ResultPartitions::work(Part& part) {
    std::vector<std::string_view> views;
    for (;;) {
        std::unique_ptr<Batch> batch;
        {
            std::unique_lock lock(part.mutex);
            part.busy = false;
            part.changed.notify_all();
            part.changed.wait(lock, [&] { return !part.queue.empty() || part.stopping; });
            if (part.queue.empty()) return;
            batch = std::move(part.queue.front());
            part.queue.pop_front();
            part.busy = true;
        }
        part.changed.notify_all();  // room in the queue
        if (!FFailed) {
            try {
                views.clear();
                std::uint32_t begin = 0;
                for (const std::uint32_t end : batch->ends) {
                    views.emplace_back(batch->bytes.data() + begin, end - begin);
                    begin = end;
                }
                part.list.setPlace(batch->place);
                addExcluding(part, views.data(), batch->hashes.data(), views.size(), *batch->exclusions,
                             batch->place, {});
            } catch (...) {
                const std::lock_guard lock(part.mutex);
                part.failure = std::current_exception();
                FFailed = true;
            }
        }
        batch->bytes.clear();
        batch->ends.clear();
        batch->hashes.clear();
        batch->exclusions.reset();
        const std::lock_guard lock(part.mutex);
        part.spare.push_back(std::move(batch));
    }
}

void ResultPartitions::rethrowFailure() {
    for (std::size_t i = firstWorker(); i < FParts.size(); ++i) {
        Part& part = *FParts[i];
        std::exception_ptr failure;
        {
            const std::lock_guard lock(part.mutex);
            failure = part.failure;
        }
        if (failure) std::rethrow_exception(failure);
    }
}

void ResultPartitions::waitIdle() {
    sendAll();
    for (std::size_t i = firstWorker(); i < FParts.size(); ++i) {
        Part& part = *FParts[i];
        std::unique_lock lock(part.mutex);
        part.changed.wait(lock, [&] { return (part.queue.empty() && !part.busy) || !part.thread.joinable(); });
    }
    if (FFailed) rethrowFailure();
}

std::size_t ResultPartitions::count() const {
    std::size_t total = 0;
    for (const auto& part : FParts) total += part->count.load(std::memory_order_relaxed);
    return total;
}

bool ResultPartitions::spilled() const { return FSpilled; }

std::vector<std::string_view> ResultPartitions::finish(const AddressCollator& collator) {
    waitIdle();
    stopWorkers();
    // One array, each partition's part filled on a core of its own; the
    // tables are freed first, so the array may take pages just given back
    // (fresh ones cost more to provide).
    RunParts(FParts.size(), [&](std::size_t i) { FParts[i]->list.endAdditions(); });
    std::vector<std::string_view> entries;
    std::vector<std::size_t> starts{0};
    for (const auto& part : FParts) starts.push_back(starts.back() + part->list.count());
    ReserveInHugePages(entries, starts.back());
    entries.resize(starts.back());
    RunParts(FParts.size(), [&](std::size_t i) { FParts[i]->list.placeEntries(entries.data() + starts[i]); });
    collator.sort(entries);
    return entries;
}

EntryTally ResultPartitions::tallyOf(std::string_view entry) const { return FParts[0]->list.tallyOf(entry); }

std::unique_ptr<SpillMerge> ResultPartitions::finishMerge(const AddressCollator& collator) {
    waitIdle();
    stopWorkers();
    std::vector<std::string_view> rest;
    std::vector<SpilledRun> runs;
    for (const auto& part : FParts) {
        part->list.appendEntries(rest);
        for (SpilledRun& run : part->runs) runs.push_back(std::move(run));
        part->runs.clear();
        part->runLevels.clear();
    }
    collator.sort(rest);
    return std::make_unique<SpillMerge>(collator, FOptions.localeId, std::move(runs), std::move(rest),
                                        FOptions.tallies, FMaxOpenRuns, FRunBuffer);
}
