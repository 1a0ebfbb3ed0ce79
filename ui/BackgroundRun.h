#pragma once

#include "base/Failure.h"
#include "match/ExclusionList.h"
#include "progress/RunObserver.h"
#include "run/ExtractionRun.h"
#include "run/RunSummary.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class QObject;

// One extraction run on a thread of its own. Listing folders, reading,
// matching, collecting, sorting and writing all happen there; every report
// reaches `shown` as a queued call on the thread of `window`, so the window
// never waits for the run and a modal dialog never pauses it.
class BackgroundRun final : private RunObserver {
public:
    // How a run ended, handed to the window thread.
    struct Ending {
        std::optional<RunOutcome> outcome;   // the run went to its end
        std::optional<Failure> failure;      // else why not
        bool discarded = false;  // the user chose not to save what was found
        std::vector<ReadPlace> places;  // what was read, when `extras` asked for it
    };
    // Asked on the window thread when the result cannot be written: `why`
    // (nothing for no name at all) and how many addresses wait. Returns
    // another full name to try, or nothing to discard them.
    using AskAnotherPlace =
        std::function<std::optional<std::string>(const std::optional<Failure>& why, std::size_t count)>;

    // `window` receives the queued calls and `shown` the reports (both live
    // on the window thread and outlive this object). `resultFileName` is a
    // full name; no file to be read may be that file. `ended` is called on
    // the window thread once, after every report; it may destroy this object.
    // What `extras` points to outlives this object.
    BackgroundRun(QObject* window, RunObserver& shown, std::vector<std::string> files,
                  std::shared_ptr<const ExclusionList> exclusions, std::string resultFileName,
                  RunExtras extras, AskAnotherPlace askAnotherPlace,
                  std::function<void(Ending&&)> ended, bool lockstep = false,
                  std::function<void()> listingProbe = {}, std::size_t memoryBudget = 0);
    // A run still going is stopped (what it found is still saved) and waited for.
    ~BackgroundRun() override;
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    // From the window thread; reaches the listing, the checks of the names
    // and the scanning at once.
    void requestStop();
    // The exclusion memo as it is now: each address found from the next
    // report on is checked against it.
    void setExclusions(std::shared_ptr<const ExclusionList> exclusions);
    // The result name as the field holds it now; read when the run saves.
    void setResultFileName(std::string name);


private:
    void work(std::vector<std::string> files, std::function<void(Ending&&)> ended);
    void write(const std::string& name, const std::vector<std::string_view>& entries);
    // The same for a result merged from spilled runs, which are kept until
    // it is written somewhere or the user lets it go.
    void writeStreamed(const std::string& name, const std::function<bool(int)>& writeText);
    std::optional<std::string> askAnotherPlace(const std::optional<Failure>& why, std::size_t count);
    template <class Call>
    void post(Call call);
    // The stop, the exclusions: what the window changed since the last time.
    void takeWindowChanges();

    // RunObserver, called on the worker.
    void ProcessPendingEvents() override;
    void ShowFile(const std::string& fileName) override;
    void ShowCount(std::size_t count) override;
    void ShowSummary(const std::string& text) override;
    void ShowProgress(std::uint64_t bytesDone, std::uint64_t bytesTotal) override;
    void ShowSaving() override;
    void ShowListing(std::size_t filesSoFar) override;
    void ShowChecking(std::size_t checked, std::size_t total) override;

    QObject* FWindow;  // outlives this object, which the window destroys first
    RunObserver& FShown;
    ExclusionList FExclusions;  // the worker's own; replaced between reports
    RunExtras FExtras;
    AskAnotherPlace FAskAnotherPlace;
    ExtractionRun* FRun = nullptr;  // while the worker runs it; set and read under FMutex
    std::function<void()> FListingProbe;
    std::size_t FMemoryBudget;     // 0: the default
    std::size_t FLastCount = 0;    // as last shown
    std::string FWrittenTo;         // where the result went in the end
    bool FDiscarded = false;

    std::mutex FMutex;
    std::condition_variable FChanged;
    std::shared_ptr<const ExclusionList> FNewExclusions;
    std::string FResultFileName;
    bool FStopRequested = false;
    // For tests: each file name waits until the window has handled it, so
    // what the window does on seeing a file reaches the run at once.
    bool FLockstep = false;
    bool FAbandoned = false;  // the window is going away: wait for nothing
    std::uint64_t FFilesSent = 0;
    std::uint64_t FFilesHandled = 0;
    std::string FNewestFile;   // the name to show next
    bool FFilePosted = false;  // a call to show it is on its way
    std::size_t FNewestCount = 0;
    bool FCountPosted = false;
    std::pair<std::uint64_t, std::uint64_t> FNewestProgress;  // done, total
    bool FProgressPosted = false;
    std::uint64_t FProgressStage = 0;  // counts ShowSaving: reading is 0
    std::pair<std::uint64_t, std::uint64_t> FProgressBeforeStage;  // as the last stage left it
    std::optional<std::optional<std::string>> FAnswer;  // to askAnotherPlace

    std::thread FThread;  // last: started once everything above exists
};
