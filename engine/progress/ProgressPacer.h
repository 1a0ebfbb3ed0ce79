#pragma once

#include "progress/RunObserver.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Decides when a run talks to its observer. With an interval of zero it calls
// ShowCount and ProcessPendingEvents after every added address and at no other
// time during a scan. With a positive interval it does so at most once per
// interval after additions, and also hands control back at least once per
// interval while a scan finds nothing new, so a window stays responsive on a
// large file; the last count is always shown when a file ends.
class ProgressPacer {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `clock` tells the time; tests pass one of their own.
    ProgressPacer(RunObserver& observer, std::chrono::milliseconds interval,
                  std::uint64_t bytesTotal, Clock clock = std::chrono::steady_clock::now);

    bool paced() const { return FInterval.count() > 0; }

    // Before each chosen file: ProcessPendingEvents, then ShowFile.
    void beginFile(const std::string& fileName);
    // A member of a container is being read: shown at once when unpaced,
    // else with the next report.
    void beginMember(const std::string& displayName);
    // After the list grew to `count`; `bytesDone` counts every byte read.
    void addressAdded(std::size_t count, std::uint64_t bytesDone);
    // While scanning, whenever convenient; cheap when nothing is due.
    void scanning(std::size_t count, std::uint64_t bytesDone);
    // After each file, so its last count is shown.
    void endFile(std::size_t count, std::uint64_t bytesDone);

    // The result is being saved: ShowSaving, then saving() reports, when
    // due, `stepsDone` of `steps` in kUnitsPerStep units each, with a share
    // of the step under way that grows with its time, so progress moves at
    // every report.
    static constexpr std::uint64_t kUnitsPerStep = 1000;
    static constexpr std::chrono::seconds kStepPace{4};  // half a step shown after this long
    void beginSaving(std::uint64_t steps);
    void saving(std::uint64_t stepsDone);

    // From any thread; scanning ends at the next check.
    void requestStop() { FStopRequested.store(true, std::memory_order_relaxed); }
    bool stopRequested() const { return FStopRequested.load(std::memory_order_relaxed); }

    // The chosen files' total size, once they are listed.
    void setBytesTotal(std::uint64_t bytesTotal) { FBytesTotal = bytesTotal; }

private:
    bool due();
    void showCount(std::size_t count);
    void report(std::size_t count, std::uint64_t bytesDone);

    RunObserver& FObserver;
    std::chrono::milliseconds FInterval;
    std::uint64_t FBytesTotal;
    Clock FClock;
    std::chrono::steady_clock::time_point FLastReport;
    std::size_t FShownCount = 0;
    unsigned FAddedSinceClock = 0;
    std::string FMemberToShow;
    std::uint64_t FSavingSteps = 0;
    std::uint64_t FStepsDone = 0;
    std::chrono::steady_clock::time_point FStepBegan;
    std::atomic<bool> FStopRequested{false};
};
