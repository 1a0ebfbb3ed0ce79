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
                             std::function<void(const Ending&)> ended, bool lockstep)
    : FWindow(window),
      FShown(shown),
      FExclusions(*exclusions),
      FExtras(std::move(extras)),
      FAskAnotherPlace(std::move(askAnotherPlace)),
      FResultFileName(std::move(resultFileName)),
      FLockstep(lockstep),
      FThread(&BackgroundRun::work, this, std::move(files), std::move(ended)) {}

BackgroundRun::~BackgroundRun() {
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FStopRequested = true;
        FAbandoned = true;
    }
    FChanged.notify_all();
    FThread.join();
}

void BackgroundRun::requestStop() {
    const std::lock_guard<std::mutex> lock(FMutex);
    FStopRequested = true;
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

void BackgroundRun::work(std::vector<std::string> files, std::function<void(const Ending&)> ended) {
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
            // A result merged from spilled runs is made once, while it is
            // written: a failure cannot wait for another place.
            WriteStreamedResultFile(name, writeText);
            FWrittenTo = name;
        });
        run.refuseAsInput(resultFileName);
        run.setExtras(FExtras);
        FRun = &run;
        run.execute();
        FRun = nullptr;
        ending.outcome = run.outcome();
        ending.places = run.places();
        if (ending.outcome->savedCount > 0) ending.outcome->resultFileName = FWrittenTo;
    } catch (...) {
        FRun = nullptr;
        ending.failure = CurrentFailure();
        ending.discarded = FDiscarded;
    }
    post([ended = std::move(ended), ending] { ended(ending); });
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
    bool stop = false;
    {
        std::unique_lock<std::mutex> lock(FMutex);
        FChanged.wait(lock, [this] { return !FLockstep || FAbandoned || FFilesHandled == FFilesSent; });
        exclusions = std::exchange(FNewExclusions, nullptr);
        stop = FStopRequested;
    }
    if (exclusions) FExclusions = *exclusions;
    if (stop && FRun) FRun->requestStop();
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

void BackgroundRun::ShowCount(std::size_t count) {
    post([this, count] { FShown.ShowCount(count); });
}

// The window builds the summary in its own language from the outcome.
void BackgroundRun::ShowSummary(const std::string&) {}

void BackgroundRun::ShowProgress(std::uint64_t bytesDone, std::uint64_t bytesTotal) {
    post([this, bytesDone, bytesTotal] { FShown.ShowProgress(bytesDone, bytesTotal); });
}

void BackgroundRun::ShowSaving() {
    post([this] { FShown.ShowSaving(); });
}

void BackgroundRun::ShowListing(std::size_t filesSoFar) {
    post([this, filesSoFar] { FShown.ShowListing(filesSoFar); });
}
