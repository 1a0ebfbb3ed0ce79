/*
 * Every report goes through report. It shows the count only when it differs from the last one
 * shown, and shows progress only for a positive interval. It then lets the observer process
 * events. due spaces reports by the steady clock.
 */
#include "ProgressPacer.h"

#include <algorithm>

ProgressPacer::ProgressPacer(RunObserver& observer, std::chrono::milliseconds interval,
                             std::uint64_t bytesTotal)
    : FObserver(observer),
      FInterval(interval),
      FBytesTotal(bytesTotal),
      FLastReport(std::chrono::steady_clock::now()) {}

void ProgressPacer::beginFile(const std::string& fileName) {
    FObserver.ProcessPendingEvents();
    FObserver.ShowFile(fileName);
}

bool ProgressPacer::due() {
    const auto now = std::chrono::steady_clock::now();
    // The clock starts at construction, so the first timed report waits a whole interval.
    if (now - FLastReport < FInterval) return false;
    FLastReport = now;
    return true;
}

void ProgressPacer::report(std::size_t count, std::uint64_t bytesDone) {
    if (count != FShownCount) {
        FObserver.ShowCount(count);
        FShownCount = count;
    }
    // bytesDone is clamped to the total, so 120 of 100 is shown as 100 of 100.
    if (FInterval.count() > 0) FObserver.ShowProgress(std::min(bytesDone, FBytesTotal), FBytesTotal);
    FObserver.ProcessPendingEvents();
}

void ProgressPacer::addressAdded(std::size_t count, std::uint64_t bytesDone) {
    if (FInterval.count() == 0 || due()) report(count, bytesDone);
}

void ProgressPacer::scanning(std::size_t count, std::uint64_t bytesDone) {
    if (FInterval.count() > 0 && due()) report(count, bytesDone);
}

void ProgressPacer::endFile(std::size_t count, std::uint64_t bytesDone) {
    if (count != FShownCount) {
        FObserver.ShowCount(count);
        FShownCount = count;
    }
    FObserver.ShowProgress(std::min(bytesDone, FBytesTotal), FBytesTotal);
}
