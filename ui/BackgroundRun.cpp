#include "BackgroundRun.h"

#include "base/Failure.h"
#include "run/ExtractionRun.h"
#include "write/ResultFileWriter.h"

#include <QMetaObject>
#include <QObject>

#include <utility>

BackgroundRun::BackgroundRun(QObject* window, RunObserver& shown, std::vector<std::string> files,
                             std::shared_ptr<const ExclusionList> exclusions, std::string resultFileName,
                             RunExtras extras, AskAnotherPlace askAnotherPlace,
                             std::function<void(Ending&&)> ended, bool lockstep,
                             std::function<void()> listingProbe, std::size_t memoryBudget)
    : FWindow(window),
      FShown(shown),
      FExclusions(*exclusions),
      FExtras(std::move(extras)),
      FAskAnotherPlace(std::move(askAnotherPlace)),
      FListingProbe(std::move(listingProbe)),
      FMemoryBudget(memoryBudget),
      FResultFileName(std::move(resultFileName)),
      FLockstep(lockstep),
      FThread(&BackgroundRun::work, this, std::move(files), std::move(ended)) {}

BackgroundRun::~BackgroundRun() {
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FStopRequested = true;
        FAbandoned = true;
        if (FRun) FRun->requestStop();
    }
    FChanged.notify_all();
    FThread.join();
}

void BackgroundRun::requestStop() {
    const std::lock_guard<std::mutex> lock(FMutex);
    FStopRequested = true;
    if (FRun) FRun->requestStop();
}

void BackgroundRun::setExclusions(std::shared_ptr<const ExclusionList> exclusions) {
    const std::lock_guard<std::mutex> lock(FMutex);
    FNewExclusions = std::move(exclusions);
}

void BackgroundRun::setResultFileName(std::string name) {
    const std::lock_guard<std::mutex> lock(FMutex);
    FResultFileName = std::move(name);
}

template <class Call>
void BackgroundRun::post(Call call) {
    // Calls still queued when the window is destroyed are dropped by Qt.
    QMetaObject::invokeMethod(FWindow, std::move(call), Qt::QueuedConnection);
}

void BackgroundRun::work(std::vector<std::string> files, std::function<void(Ending&&)> ended) {
    Ending ending;
    try {
        std::string resultFileName;
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            resultFileName = FResultFileName;
        }
        ExtractionRun run(
            std::move(files), FExclusions,
            [this] {
                const std::lock_guard<std::mutex> lock(FMutex);
                return FResultFileName;
            },
            *this, kWindowReportInterval,
            [this](const std::string& name, const std::vector<std::string_view>& entries) { write(name, entries); });
        run.setStreamedWriter([this](const std::string& name, const std::function<bool(int)>& writeText) {
            writeStreamed(name, writeText);
        });
        if (FMemoryBudget > 0) run.setMemoryBudget(FMemoryBudget);
        run.refuseAsInput(resultFileName);
        run.setExtras(FExtras);
        if (FListingProbe) run.setListingProbe(FListingProbe);
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            FRun = &run;
            if (FStopRequested) run.requestStop();
        }
        run.execute();
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            FRun = nullptr;
        }
        ending.outcome = run.outcome();
        ending.places = run.places();
        if (ending.outcome->savedCount > 0) ending.outcome->resultFileName = FWrittenTo;
    } catch (...) {
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            FRun = nullptr;
        }
        ending.failure = CurrentFailure();
        ending.discarded = FDiscarded;
    }
    post([ended = std::move(ended), ending = std::move(ending)]() mutable { ended(std::move(ending)); });
}

void BackgroundRun::write(const std::string& name, const std::vector<std::string_view>& entries) {
    // What was found is kept until it is written somewhere or the user lets
    // it go.
    std::string target = name;
    for (;;) {
        std::optional<Failure> why;
        try {
            if (!target.empty()) {
                WriteResultFile(target, entries);
                FWrittenTo = target;
                return;
            }
        } catch (const Failure& failure) {
            why = failure;
        }
        std::optional<std::string> other = askAnotherPlace(why, entries.size());
        if (!other) {
            FDiscarded = true;
            if (why) throw *why;
            throw Failure(FailureKind::Text, {});
        }
        target = std::move(*other);
    }
}

void BackgroundRun::writeStreamed(const std::string& name, const std::function<bool(int)>& writeText) {
    std::string target = name;
    for (;;) {
        std::optional<Failure> why;
        try {
            if (!target.empty()) {
                WriteStreamedResultFile(target, writeText);
                FWrittenTo = target;
                return;
            }
        } catch (const Failure& failure) {
            why = failure;
        }
        // The merge has not said how many it gives: the count last shown.
        std::optional<std::string> other = askAnotherPlace(why, FLastCount);
        if (!other) {
            FDiscarded = true;
            if (why) throw *why;
            throw Failure(FailureKind::Text, {});
        }
        target = std::move(*other);
    }
}

std::optional<std::string> BackgroundRun::askAnotherPlace(const std::optional<Failure>& why, std::size_t count) {
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FAnswer.reset();
    }
    post([this, why, count] {
        std::optional<std::string> answer = FAskAnotherPlace(why, count);
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            FAnswer = std::move(answer);
        }
        FChanged.notify_all();
    });
    std::unique_lock<std::mutex> lock(FMutex);
    FChanged.wait(lock, [this] { return FAnswer.has_value() || FAbandoned; });
    if (!FAnswer) return std::nullopt;
    return std::move(*FAnswer);
}

void BackgroundRun::ProcessPendingEvents() { takeWindowChanges(); }

void BackgroundRun::takeWindowChanges() {
    std::shared_ptr<const ExclusionList> exclusions;
    {
        std::unique_lock<std::mutex> lock(FMutex);
        FChanged.wait(lock, [this] { return !FLockstep || FAbandoned || FFilesHandled == FFilesSent; });
        exclusions = std::exchange(FNewExclusions, nullptr);
    }
    if (exclusions) FExclusions = *exclusions;
}

void BackgroundRun::ShowFile(const std::string& fileName) {
    bool lockstep = false;
    bool send = false;
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        ++FFilesSent;
        lockstep = FLockstep;
        // Small files come thousands a second: the window is sent the newest
        // name once it has taken the last, never a queue of them.
        FNewestFile = fileName;
        send = lockstep || !FFilePosted;
        FFilePosted = true;
    }
    if (send) {
        post([this] {
            std::string name;
            {
                const std::lock_guard<std::mutex> lock(FMutex);
                name = FNewestFile;
                FFilePosted = false;
            }
            FShown.ShowFile(name);
            {
                const std::lock_guard<std::mutex> lock(FMutex);
                FFilesHandled = FFilesSent;
            }
            FChanged.notify_all();
        });
    }
    // In lockstep, what the window did on seeing the name counts from here.
    if (lockstep) takeWindowChanges();
}

// Counts and progress come once per small file, thousands a second: like the
// file names, the window is sent the newest once it has taken the last, so
// its queue never fills with reports it would draw and at once replace.
void BackgroundRun::ShowCount(std::size_t count) {
    FLastCount = count;
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FNewestCount = count;
        if (std::exchange(FCountPosted, true)) return;
    }
    post([this] {
        std::size_t newest = 0;
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            newest = FNewestCount;
            FCountPosted = false;
        }
        FShown.ShowCount(newest);
    });
}

// The window builds the summary in its own language from the outcome.
void BackgroundRun::ShowSummary(const std::string&) {}

void BackgroundRun::ShowProgress(std::uint64_t bytesDone, std::uint64_t bytesTotal) {
    std::uint64_t stage = 0;
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FNewestProgress = {bytesDone, bytesTotal};
        if (std::exchange(FProgressPosted, true)) return;
        stage = FProgressStage;
    }
    post([this, stage] {
        std::pair<std::uint64_t, std::uint64_t> newest;
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            // Saving began after this was posted: show the figures as reading
            // left them; the saving's are for the call posted after ShowSaving.
            if (stage != FProgressStage) {
                newest = FProgressBeforeStage;
            } else {
                newest = FNewestProgress;
                FProgressPosted = false;
            }
        }
        FShown.ShowProgress(newest.first, newest.second);
    });
}

void BackgroundRun::ShowSaving() {
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        ++FProgressStage;
        FProgressBeforeStage = FNewestProgress;
        FProgressPosted = false;
    }
    post([this] { FShown.ShowSaving(); });
}

void BackgroundRun::ShowListing(std::size_t filesSoFar) {
    post([this, filesSoFar] { FShown.ShowListing(filesSoFar); });
}

void BackgroundRun::ShowChecking(std::size_t checked, std::size_t total) {
    post([this, checked, total] { FShown.ShowChecking(checked, total); });
}
