#pragma once

#include "RunObserver.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// Decides when a run talks to its observer. With an interval of zero it calls
// ShowCount and ProcessPendingEvents after every added address and at no other
// time during a scan. With a positive interval it does so at most once per
// interval after additions, and also hands control back at least once per
// interval while a scan finds nothing new, so a window stays responsive on a
// large file; the last count is always shown when a file ends.
class ProgressPacer {
public:
    ProgressPacer(RunObserver& observer, std::chrono::milliseconds interval,
                  std::uint64_t bytesTotal);

    // Before each file: ProcessPendingEvents, then ShowFile.
    void beginFile(const std::string& fileName);
    // After the list grew to `count`; `bytesDone` counts every byte scanned.
    void addressAdded(std::size_t count, std::uint64_t bytesDone);
    // While scanning, whenever convenient; cheap when nothing is due.
    void scanning(std::size_t count, std::uint64_t bytesDone);
    // After each file, so its last count is shown.
    void endFile(std::size_t count, std::uint64_t bytesDone);

    // Set from an observer callback; scanning ends at the next check.
    void requestStop() { FStopRequested = true; }
    bool stopRequested() const { return FStopRequested; }

private:
    bool due();
    void report(std::size_t count, std::uint64_t bytesDone);

    RunObserver& FObserver;
    std::chrono::milliseconds FInterval;
    std::uint64_t FBytesTotal;
    std::chrono::steady_clock::time_point FLastReport;
    std::size_t FShownCount = 0;
    bool FStopRequested = false;
};
