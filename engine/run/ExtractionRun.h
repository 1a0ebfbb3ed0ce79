#pragma once

#include "collect/ReadPlaces.h"
#include "progress/ProgressPacer.h"
#include "run/RunSummary.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ExclusionList;
class PlausibleAddressFilter;
class RunObserver;

// What a run does beyond its result; nothing by default, and then it costs
// nothing more.
struct RunExtras {
    // Only addresses with a real domain, cleaned (--plausible).
    const PlausibleAddressFilter* plausible = nullptr;
    std::string addressReport;  // where each address came from (--report); "" for none
    std::string fileReport;     // what each file and member gave (--file-report); "" for none
    bool places = false;        // keep places() without a report (the window's details)
};

// Writes the sorted result; WriteResultFile unless a front end sends the
// result elsewhere (the command line's standard output).
using ResultWriter =
    std::function<void(const std::string& name, const std::vector<std::string_view>& entries)>;

// Writes a result whose text is made while it goes out (merged from a
// spilled list): WriteStreamedResultFile unless a front end sends it
// elsewhere. `writeText(fd)` writes the whole text, false when a write fails;
// without an address report it may be called again after a failure (the
// spilled runs are kept until the writer returns), and writes it all again.
using StreamedResultWriter =
    std::function<void(const std::string& name, const std::function<bool(int fd)>& writeText)>;

// How often a window-driven run refreshes its count and hands control back.
inline constexpr std::chrono::milliseconds kWindowReportInterval{30};

// One extraction: scans the files in order into one result list, writes the
// list sorted when it holds an address, and shows the summary.
class ExtractionRun {
public:
    // `files` is the run's own copy; a folder among them stands for the
    // regular files below it (ExpandFolders), listed by execute(). `exclusions` is read for every
    // new address, so a caller may change it while the run is inside
    // ProcessPendingEvents. `resultFileName` is asked once, after the last
    // file. A zero `reportInterval` reports after every added address and
    // saves on the calling thread; a positive one saves on a worker thread
    // while the calling thread keeps handing control back to the observer.
    // `lookInside`: archives, documents and mail are read inside; else every
    // file is raw bytes.
    ExtractionRun(std::vector<std::string> files, const ExclusionList& exclusions,
                  std::function<std::string()> resultFileName, RunObserver& observer,
                  std::chrono::milliseconds reportInterval, ResultWriter writer = {},
                  bool lookInside = true, ProgressPacer::Clock clock = std::chrono::steady_clock::now);

    // execute() then fails with ResultIsInput, before anything is read, when
    // one of the files (those below a chosen folder included) is the file
    // `resultFileName` names: the result must never replace a file being read.
    // The reports are always refused so (RefuseOverlappingOutputs), also
    // when they name the result or each other.
    void refuseAsInput(std::string resultFileName) { FRefusedInput = std::move(resultFileName); }

    // The most the result list may hold in memory (DefaultMemoryBudget()
    // unless set): past it, the list is spilled to temporary files and
    // merged back when the result is written, with the same result.
    void setMemoryBudget(std::size_t bytes) { FMemoryBudget = bytes; }
    // How many partitions a paced run shares its list in (ResultPartitions):
    // one per core unless set.
    void setPartitions(std::size_t partitions) { FPartitions = partitions; }
    // Where a merged result goes; set by a front end that gives a writer.
    void setStreamedWriter(StreamedResultWriter writer) { FStreamedWriter = std::move(writer); }


    // Runs to the end. Throws Failure when a chosen file does not exist
    // (every name is checked before the first is read) or from the writer;
    // then nothing is written and no summary shown. A file that goes away
    // during the run is skipped and named, like one that cannot be opened;
    // memory running out inside one file ends that file, named as read in
    // part. A run that finds nothing writes nothing, and says so.
    void execute();

    // Before execute().
    void setExtras(RunExtras extras) { FExtras = std::move(extras); }
    // Before execute(), for tests: called on the run's thread before each
    // name and folder entry the listing takes, so a test can hold it there.
    void setListingProbe(std::function<void()> probe) { FListingProbe = std::move(probe); }

    // Callable from any thread: ends the listing, the checks of the names or
    // the scanning at once; execute() then finishes as usual with what was
    // found (nothing, before the first file) and says it was stopped. Once
    // saving has begun it changes nothing.
    void requestStop() { FPacer.requestStop(); }

    // After execute(): whether every file (and everything inside it) was
    // read in full.
    bool readEverything() const { return FUnreadable.empty() && FIncomplete.empty(); }
    // After execute(): what its summary told.
    const RunOutcome& outcome() const { return FOutcome; }

    // After execute(), when places or a report were asked for: every file
    // and member read, with its counts, in the order met.
    const std::vector<ReadPlace>& places() const { return FPlaces; }

private:
    // Lists the folders and checks every name; leaves no files when stopped.
    void listAndCheck();
    // Throws CannotCreateFile for a report that could not be written.
    void checkReportsCanBeWritten() const;
    // Returns the number of addresses written.
    std::size_t save(class ResultPartitions& list, const std::string& resultFileName);
    // The result and the address report from a merge of spilled runs, in
    // one pass; corrects the places' new addresses.
    void saveMerged(class SpillMerge& merge, const std::string& resultFileName,
                    std::atomic<std::uint64_t>& stepsDone);
    // Writes the sorted result and, beside it, the address report.
    void writeSorted(const ResultPartitions& list, const std::vector<std::string_view>& entries,
                     const std::string& resultFileName);
    // The file or member a list's place id names (a page's, for a page),
    // or null.
    ReadPlace* placeNamed(std::uint32_t id);
    bool placesWanted() const {
        return FExtras.places || !FExtras.addressReport.empty() || !FExtras.fileReport.empty();
    }

    std::vector<std::string> FNames;  // as given, until listed
    std::vector<std::string> FFiles;
    std::string FRefusedInput;
    std::function<void()> FListingProbe;
    const ExclusionList& FExclusions;
    std::function<std::string()> FResultFileName;
    RunObserver& FObserver;
    ResultWriter FWriter;
    StreamedResultWriter FStreamedWriter;
    std::size_t FMemoryBudget;
    std::size_t FPartitions = 0;
    bool FLookInside;
    std::vector<std::uint64_t> FSizes;  // for progress only, taken at the start
    std::vector<bool> FRegular;         // FSizes[i] is a regular file's
    ProgressPacer FPacer;
    std::vector<std::string> FUnreadable;
    ShownNames FIncomplete;
    RunExtras FExtras;
    std::vector<ReadPlace> FPlaces;
    std::vector<ReadPage> FPages;  // the pages among the first places (the address report's)
    RunOutcome FOutcome;
};
