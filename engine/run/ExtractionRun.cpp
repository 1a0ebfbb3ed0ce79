#include "run/ExtractionRun.h"

#include "collate/AddressCollator.h"
#include "collect/AddressCollector.h"
#include "content/ContentReader.h"
#include "run/FileCollection.h"
#include "io/FilePrefetcher.h"
#include "io/FileSource.h"
#include "read/ReadAhead.h"
#include "read/WideTextSink.h"
#include "write/BlockWriter.h"
#include "write/ResultFileWriter.h"
#include "collect/MemoryBudget.h"
#include "collect/ResultPartitions.h"
#include "collect/SpillMerge.h"
#include "base/ParallelParts.h"
#include "progress/RunObserver.h"
#include "run/ResultAmongInputs.h"
#include "run/RunSummary.h"
#include "report/RunReports.h"

#include "base/Failure.h"

#include <atomic>
#include <future>
#include <new>
#include <optional>
#include <system_error>

namespace {

constexpr std::uint64_t kReadAheadFrom = std::uint64_t{4} << 20;

std::uint64_t sumOf(const std::vector<std::uint64_t>& sizes) {
    std::uint64_t total = 0;
    for (const std::uint64_t size : sizes) total += size;
    return total;
}

}  // namespace

ExtractionRun::ExtractionRun(std::vector<std::string> files, const ExclusionList& exclusions,
                             std::function<std::string()> resultFileName, RunObserver& observer,
                             std::chrono::milliseconds reportInterval, ResultWriter writer,
                             bool lookInside, ProgressPacer::Clock clock)
    : FNames(std::move(files)),
      FExclusions(exclusions),
      FResultFileName(std::move(resultFileName)),
      FObserver(observer),
      FWriter(writer ? std::move(writer) : ResultWriter(WriteResultFile)),
      FStreamedWriter(WriteStreamedResultFile),
      FMemoryBudget(DefaultMemoryBudget()),
      FLookInside(lookInside),
      FPacer(observer, reportInterval, 0, std::move(clock)) {}

void ExtractionRun::listAndCheck() {
    // A stop reaches the listing between two entries and the checks between
    // two steps of names; then nothing is read.
    const ListingStopped stopped = [this] {
        if (FListingProbe) FListingProbe();
        return FPacer.stopRequested();
    };
    FFiles = ExpandFolders(
        FNames, [this](std::size_t filesSoFar) { FObserver.ShowListing(filesSoFar); }, stopped);
    FNames = {};
    // A name that does not exist ends the run before anything is read; one
    // that goes away later is only skipped, so hours of results are kept.
    const std::size_t count = FFiles.size();
    const bool many = count > kFilesFoundStep;
    FSizes.reserve(count);
    FRegular.reserve(count);
    std::vector<FileIdentity> identities;
    identities.reserve(count);
    // A look at a file is a wait on the kernel, not work of this thread's:
    // the names of each step are looked at on the cores together. Part 0
    // holds the earlier names, so the first name missing is the one named.
    std::vector<ExistingFile> looked(std::min(count, kFilesFoundStep));
    for (std::size_t first = 0; first < count && !FPacer.stopRequested(); first += kFilesFoundStep) {
        if (many) FObserver.ShowChecking(first, count);
        const std::size_t step = std::min(count - first, kFilesFoundStep);
        const std::size_t parts = WorkerCountFor(step, kFilesFoundStep / 2);
        RunParts(parts, [&](std::size_t part) {
            for (std::size_t i = step * part / parts; i < step * (part + 1) / parts; ++i) {
                looked[i] = RequireFileExistsNotDir(FFiles[first + i]);
            }
        });
        for (std::size_t i = 0; i < step; ++i) {
            FSizes.push_back(looked[i].statedSize);
            FRegular.push_back(looked[i].regular);
            identities.push_back(looked[i].identity);
        }
    }
    if (FPacer.stopRequested()) {
        FFiles.clear();
        FSizes.clear();
        FRegular.clear();
        return;
    }
    // Nothing the run writes may replace a file it reads or another of its
    // outputs; a report that cannot be made fails now, not after hours.
    RefuseOverlappingOutputs(FFiles, identities, {FRefusedInput, FExtras.addressReport, FExtras.fileReport});
    checkReportsCanBeWritten();
    FPacer.setBytesTotal(sumOf(FSizes));
}

void ExtractionRun::execute() {
    listAndCheck();
    FOutcome = RunOutcome();
    {
        const bool places = placesWanted();
        // A paced run shares the list between the cores; with reports, each
        // partition counts what it adds and excludes for each place, and
        // the sums are the counts. One that reports every addition, or the
        // window's, whose details count as the run goes, keeps it on this
        // thread as one partition. The budget and its spills apply all the
        // same; the tallies then also give each place's new addresses after
        // a spill.
        const bool oneThread = !FPacer.paced() || FExtras.places;
        const std::size_t partitions = oneThread ? 1 : FPartitions != 0 ? FPartitions : WorkerCountFor(SIZE_MAX);
        ResultPartitions list(ResultPartitions::Options{partitions, FMemoryBudget, places,
                                                        AddressCollator::userLocaleId(), 0,
                                                        places && partitions > 1, FExtras.plausible});
        AddressCollector collector(list, FExclusions, FPacer, {places});
        std::uint64_t bytesBefore = 0;
        // A big file (or a pipe, whose size is unknown) is decoded on a
        // worker while this thread scans; small ones, empty ones included,
        // are opened and read ahead on one, many at a time.
        const auto readsAhead = [&](std::size_t i) {
            return FPacer.paced() && (!FRegular[i] || FSizes[i] >= kReadAheadFrom);
        };
        std::optional<FilePrefetcher> prefetcher;
        if (FPacer.paced() && FFiles.size() > 1) {
            std::vector<bool> small(FFiles.size());
            std::vector<std::size_t> preload(FFiles.size());
            for (std::size_t i = 0; i < FFiles.size(); ++i) {
                small[i] = !readsAhead(i);
                preload[i] = small[i] ? static_cast<std::size_t>(FSizes[i]) + 1 : 0;
            }
            prefetcher.emplace(FFiles, std::move(small), std::move(preload));
        }
        for (std::size_t i = 0; i < FFiles.size(); ++i) {
            FPacer.beginFile(FFiles[i]);
            if (FPacer.stopRequested()) break;
            std::unique_ptr<FileSource> file;
            FilePrefetcher::Taken taken = prefetcher ? prefetcher->take(i) : FilePrefetcher::Taken{};
            if (taken.prefetched) {
                file = std::move(taken.file);
            } else {
                try {
                    file = std::make_unique<FileSource>(FFiles[i]);
                } catch (const Failure&) {
                    // gone since the check
                }
            }
            if (!file || !file->opened()) {
                FUnreadable.push_back(FFiles[i]);
                collector.fileNotRead(FFiles[i]);
                continue;
            }
            collector.beginFile(FFiles[i], *file, bytesBefore);
            const auto readFile = [&](ContentSink& sink) {
                PeekableSource content(*file);
                // Wide strings are looked for wherever raw bytes are scanned,
                // except with --raw, which scans the bytes alone.
                WideTextSink wide(sink);
                ReadContext context{FLookInside ? static_cast<ContentSink&>(wide) : sink, {}, FLookInside};
                ReadContent(FFiles[i], content, context, 0);
            };
            // Memory running out while one file is decoded ends that file
            // only; what it gave so far stays.
            bool outOfMemory = false;
            const bool readAhead = readsAhead(i);
            try {
                if (readAhead) {
                    ReadAhead(readFile, collector, [&] { FPacer.scanning(list.count(), collector.bytesDone()); });
                } else {
                    readFile(collector);
                }
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            }
            if (outOfMemory || !file->complete()) collector.reportIncomplete(FFiles[i]);
            // The count shown at a big file's end, and at the last one's, is
            // exact; waiting for the partitions' workers after every small
            // file would cost more than reading it.
            if (readAhead || i + 1 == FFiles.size()) list.waitIdle();
            FPacer.endFile(list.count(), collector.bytesDone());
            if (FPacer.stopRequested()) break;
            bytesBefore += std::max(FSizes[i], file->bytesRead());
        }
        FIncomplete = collector.incomplete();
        FPlaces = collector.places().take();
        FPages = collector.places().takePages();
        // A stop once saving has begun changes nothing.
        FOutcome.stopped = FPacer.stopRequested();
        list.waitIdle();
        list.forEachPlaceCount([&](std::uint32_t id, const ResultPartitions::PlaceCounts& counts) {
            if (ReadPlace* place = placeNamed(id)) {
                place->newAddresses += counts.added;
                place->implausible += counts.implausible;
                place->excluded += counts.excluded;
            }
        });
        // Checked again: the result is never replaced when a report then fails to be made.
        checkReportsCanBeWritten();
        if (list.count() > 0) {
            FOutcome.resultFileName = FResultFileName();
            FOutcome.savedCount = save(list, FOutcome.resultFileName);
        } else if (!FExtras.addressReport.empty()) {
            WriteAddressReport(FExtras.addressReport, {}, list, FPlaces, FPages);
        }
        if (!FExtras.fileReport.empty()) WriteFileReport(FExtras.fileReport, FPlaces);
    }  // the list is released before the summary is shown
    FOutcome.unreadableFiles = FUnreadable;
    FOutcome.incompleteFiles = FIncomplete;
    FObserver.ShowSummary(RunSummaryText(FOutcome));
}

void ExtractionRun::checkReportsCanBeWritten() const {
    for (const std::string* report : {&FExtras.addressReport, &FExtras.fileReport}) {
        if (!report->empty()) CheckResultFileCanBeWritten(*report);
    }
}

std::size_t ExtractionRun::save(ResultPartitions& list, const std::string& resultFileName) {
    // Without a spill, two steps: sorting, then writing. With one, a step
    // for each entry the merge reads (each entry held or spilled), and one
    // for the end of the file.
    const bool merging = list.spilled();
    const std::uint64_t steps = merging ? list.count() + 1 : 2;
    std::atomic<std::uint64_t> stepsDone{0};
    std::size_t saved = list.count();
    const auto work = [&] {
        const AddressCollator collator(AddressCollator::userLocaleId());
        if (!merging) {
            const std::vector<std::string_view> entries = list.finish(collator);
            stepsDone = 1;
            writeSorted(list, entries, resultFileName);
            saved = entries.size();
        } else {
            const std::unique_ptr<SpillMerge> merge = list.finishMerge(collator);
            saveMerged(*merge, resultFileName, stepsDone);
            saved = merge->count();
        }
        stepsDone = steps;
    };
    FPacer.beginSaving(steps);
    if (!FPacer.paced()) {
        work();
        return saved;
    }
    // The observer is only ever called from this thread, which stays free to
    // hand control back while a worker sorts and writes.
    std::future<void> done;
    try {
        done = std::async(std::launch::async, work);
    } catch (const std::system_error&) {
        work();  // no thread to be had: save here
        return saved;
    }
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        FPacer.saving(stepsDone);
    }
    done.get();  // rethrows the worker's failure
    FPacer.saving(steps);
    return saved;
}

void ExtractionRun::writeSorted(const ResultPartitions& list, const std::vector<std::string_view>& entries,
                                const std::string& resultFileName) {
    const std::string& report = FExtras.addressReport;
    if (report.empty()) {
        FWriter(resultFileName, entries);
        return;
    }
    // The report's rows are made on another core while the result is
    // written; the report takes its name only once the result has been
    // written, and not at all when that failed.
    std::promise<bool> resultWritten;
    std::shared_future<bool> written = resultWritten.get_future().share();
    std::future<void> reported;
    try {
        reported = std::async(std::launch::async, [&] {
            WriteAddressReport(report, entries, list, FPlaces, FPages, [&written] { return written.get(); });
        });
    } catch (const std::system_error&) {
        FWriter(resultFileName, entries);  // no thread to be had: one after the other
        WriteAddressReport(report, entries, list, FPlaces, FPages);
        return;
    }
    try {
        FWriter(resultFileName, entries);
    } catch (...) {
        resultWritten.set_value(false);
        reported.wait();  // its own failure follows from this one
        throw;
    }
    resultWritten.set_value(true);
    reported.get();
}

ReadPlace* ExtractionRun::placeNamed(std::uint32_t id) {
    if ((id & ReadPlaces::kPageId) != 0) {
        const std::uint32_t page = id & ~ReadPlaces::kPageId;
        id = page != 0 && page <= FPages.size() ? FPages[page - 1].place : 0;
    }
    return id != 0 && id <= FPlaces.size() ? &FPlaces[id - 1] : nullptr;
}

void ExtractionRun::saveMerged(SpillMerge& merge, const std::string& resultFileName,
                               std::atomic<std::uint64_t>& stepsDone) {
    // A place's new addresses were counted again for an address met after
    // its entry was spilled; the merged tallies name the one place that
    // really met each first.
    const bool recount = placesWanted();
    if (recount) {
        for (ReadPlace& place : FPlaces) place.newAddresses = 0;
    }
    const auto countNew = [&](std::uint32_t id) {
        if (ReadPlace* place = placeNamed(id)) ++place->newAddresses;
    };
    bool begun = false;
    const auto writeResult = [&](const SpillMerge::Emit& alsoEach) {
        FStreamedWriter(resultFileName, [&](int fd) {
            // A writer that failed may try another place: all again.
            if (std::exchange(begun, true)) {
                merge.rewind();
                stepsDone = 0;
                if (recount) {
                    for (ReadPlace& place : FPlaces) place.newAddresses = 0;
                }
            }
            BlockWriter out(fd);
            const bool emitted = merge.forEach(
                [&](std::string_view address, const EntryTally& tally) {
                    if (recount) countNew(tally.firstPlace);
                    if (alsoEach && !alsoEach(address, tally)) return false;
                    return out.addLine(address);
                },
                &stepsDone);
            return emitted && out.finish();
        });
    };
    if (FExtras.addressReport.empty()) {
        writeResult({});
        return;
    }
    // The report is made in the same pass as the result, from the merged
    // tallies; it is put in place once the result is.
    WriteStreamedResultFile(FExtras.addressReport, [&](int reportFd) {
        AddressReportRows rows(FPlaces, FPages);
        BlockWriter report(reportFd);
        report.text() = kAddressReportHeader;
        writeResult([&](std::string_view address, const EntryTally& tally) {
            rows.append(report.text(), address, tally);
            return report.filled();
        });
        return report.finish();
    });
}
