#include "ProgressPacer.h"
#include "RecordingObserver.h"

#include <gtest/gtest.h>

namespace {

using Calls = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// A clock that only moves when the test moves it.
struct ManualClock {
    Clock::time_point now{};
    void advance(int milliseconds) { now += std::chrono::milliseconds(milliseconds); }
};

}  // namespace

TEST(ProgressPacer, PacedReportsComeAtMostOncePerIntervalAndAlwaysAtAFileEnd) {
    ManualClock time;
    RecordingObserver observer;
    ProgressPacer pacer(observer, std::chrono::milliseconds(30), 1000, [&] { return time.now; });
    pacer.beginFile("f");
    pacer.addressAdded(1, 10);  // not due: no report
    time.advance(29);
    pacer.addressAdded(2, 20);  // still not due
    time.advance(1);
    pacer.addressAdded(3, 30);  // due: count and events
    pacer.scanning(3, 40);      // just reported
    time.advance(30);
    pacer.scanning(3, 50);      // due with nothing new: events only
    time.advance(45);
    pacer.beginMember("f \xE2\x80\xBA a.txt");  // shown with the next report
    pacer.scanning(4, 60);
    pacer.addressAdded(5, 70);  // not due
    pacer.endFile(5, 80);       // the last count, always
    EXPECT_EQ(observer.calls, (Calls{"events", "file f", "count 3", "events", "events",
                                     "file f \xE2\x80\xBA a.txt", "count 4", "events", "count 5"}));
}

TEST(ProgressPacer, UnpacedReportsEveryAdditionAndNothingElse) {
    RecordingObserver observer;
    ProgressPacer pacer(observer, std::chrono::milliseconds(0), 0);
    pacer.beginFile("f");
    pacer.addressAdded(1, 0);
    pacer.scanning(1, 0);
    pacer.beginMember("f \xE2\x80\xBA m");
    pacer.addressAdded(2, 0);
    pacer.endFile(2, 0);
    EXPECT_EQ(observer.calls, (Calls{"events", "file f", "count 1", "events", "file f \xE2\x80\xBA m",
                                     "count 2", "events"}));
}

TEST(ProgressPacer, SavingIsReportedWhenDue) {
    ManualClock time;
    RecordingObserver observer;
    ProgressPacer pacer(observer, std::chrono::milliseconds(30), 0, [&] { return time.now; });
    pacer.beginSaving(2);
    pacer.saving(1);  // not due
    time.advance(30);
    pacer.saving(1);
    EXPECT_EQ(observer.calls, (Calls{"saving", "progress 0/2", "progress 1/2", "events"}));
}
