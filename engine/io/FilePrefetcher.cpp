#include "io/FilePrefetcher.h"

#include "base/Failure.h"

#include <utility>

namespace {

// What is read ahead and not yet scanned stays below these.
constexpr std::size_t kMostFilesAhead = 256;
constexpr std::size_t kMostBytesAhead = std::size_t{16} << 20;
constexpr std::size_t kWakeBatch = 32;

}  // namespace

FilePrefetcher::FilePrefetcher(const std::vector<std::string>& files, std::vector<bool> small,
                               std::vector<std::size_t> preloadBytes)
    : FFiles(files), FSmall(std::move(small)), FPreloadBytes(std::move(preloadBytes)), FThread(&FilePrefetcher::work, this) {}

FilePrefetcher::~FilePrefetcher() {
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FStopped = true;
    }
    FChanged.notify_all();
    FThread.join();
}

void FilePrefetcher::work() {
    for (std::size_t index = 0; index < FFiles.size(); ++index) {
        {
            std::unique_lock<std::mutex> lock(FMutex);
            if (!FSmall[index]) {
                // Nothing past a file the run reads itself until the run
                // has read it and asks for the next.
                if (FTakerWaits) FChanged.notify_all();  // for the files before it
                FMakerWaits = true;
                FChanged.wait(lock, [&] { return FStopped || FAsked > index + 1; });
                FMakerWaits = false;
                if (FStopped) break;
                continue;
            }
            const auto roomAhead = [&] { return FReady.size() < kMostFilesAhead && FReadyBytes < kMostBytesAhead; };
            if (!roomAhead() && FTakerWaits) FChanged.notify_all();  // a full batch, however few files
            FMakerWaits = true;
            FChanged.wait(lock, [&] { return FStopped || roomAhead(); });
            FMakerWaits = false;
            if (FStopped) break;
        }
        Ready ready{index, nullptr};
        try {
            ready.file = std::make_unique<FileSource>(FFiles[index]);
            if (ready.file->opened()) ready.file->preload(FPreloadBytes[index]);
        } catch (const Failure&) {
            ready.file.reset();  // gone since the check: the run says so
        } catch (...) {
            // Out of memory or worse: the run opens what is left itself.
            break;
        }
        const std::size_t bytes = FPreloadBytes[index];
        bool wake = false;
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            FReady.push_back(std::move(ready));
            FReadyBytes += bytes;
            // The run is woken only when it waits, and then for a batch: a
            // wake-up for each file would cost more than reading it.
            wake = FTakerWaits && (FReady.size() >= kWakeBatch || index + 1 == FFiles.size());
        }
        if (wake) FChanged.notify_all();
    }
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FMakerEnded = true;
    }
    FChanged.notify_all();
}

FilePrefetcher::Taken FilePrefetcher::take(std::size_t index) {
    if (!FSmall[index]) {
        const std::lock_guard<std::mutex> lock(FMutex);
        FAsked = index + 1;
        return {};
    }
    if (FTaken.empty()) {
        bool wake = false;
        {
            std::unique_lock<std::mutex> lock(FMutex);
            FAsked = index + 1;
            if (FMakerWaits) FChanged.notify_all();  // it may wait for this very ask
            FTakerWaits = true;
            FChanged.wait(lock, [&] { return !FReady.empty() || FMakerEnded; });
            FTakerWaits = false;
            FTaken.swap(FReady);
            FReadyBytes = 0;
            wake = FMakerWaits;
        }
        if (wake) FChanged.notify_all();
    }
    // The thread works in order: the first one made is this one, unless it
    // stopped before it (then the run opens the rest itself).
    if (FTaken.empty() || FTaken.front().index != index) {
        FTaken.clear();
        return {};
    }
    Taken taken{true, std::move(FTaken.front().file)};
    FTaken.pop_front();
    return taken;
}
