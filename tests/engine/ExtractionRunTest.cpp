#include "match/ExclusionList.h"
#include "run/ExtractionRun.h"
#include "run/FileCollection.h"
#include "base/Failure.h"
#include "RecordingObserver.h"
#include "run/RunSummary.h"
#include "TestFiles.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <thread>

namespace {

using Calls = std::vector<std::string>;

// Runs unpaced: a report after every added address, as the tests expect.
std::string runFailure(const std::vector<std::string>& files, const ExclusionList& exclusions,
                       const std::string& resultName, RecordingObserver& observer,
                       ExtractionRun** running = nullptr) {
    ExtractionRun run(files, exclusions, [&] { return resultName; }, observer,
                      std::chrono::milliseconds(0));
    if (running) *running = &run;
    try {
        run.execute();
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "";
}

}  // namespace

TEST(ExtractionRun, ReportsEachFileAndEachAdditionThenTheSummary) {
    const ScopedEnvironment locale("LC_ALL", "en_US.UTF-8");
    TempFolder folder;
    WriteBytes(folder / "one.txt", "B@x, spam@x.k, a@y\n");
    WriteBytes(folder / "two.csv", "b@X;c@z;A@Y");
    RecordingObserver observer;
    const std::string error = runFailure({folder / "one.txt", folder / "two.csv"},
                                         ExclusionList(DefaultExclusionFragments()),
                                         folder / "out.txt", observer);
    EXPECT_EQ(error, "");
    EXPECT_EQ(observer.calls, (Calls{
                                  "events",
                                  "file " + (folder / "one.txt"),
                                  "count 1",
                                  "events",
                                  "count 2",
                                  "events",
                                  "events",
                                  "file " + (folder / "two.csv"),
                                  "count 3",
                                  "events",
                                  "saving",
                                  "progress 0/2000",
                                  "summary 3 emails were saved in\r\n" + (folder / "out.txt"),
                              }));
    EXPECT_EQ(ReadBytes(folder / "out.txt"), "a@y\r\nB@x\r\nc@z\r\n");
}

TEST(ExtractionRun, AMissingFileStopsTheRunAndWritesNothing) {
    TempFolder folder;
    WriteBytes(folder / "one.txt", "a@b");
    WriteBytes(folder / "three.txt", "c@d");
    WriteBytes(folder / "out.txt", "old\r\n");
    RecordingObserver observer;
    const std::string error =
        runFailure({folder / "one.txt", folder / "two.txt", folder / "three.txt"}, ExclusionList(),
                   folder / "out.txt", observer);
    EXPECT_EQ(error, "File \"" + (folder / "two.txt") + "\" does not exists.");
    // Every name is checked before the first file is read.
    EXPECT_TRUE(observer.only("file ").empty());
    EXPECT_TRUE(observer.only("summary").empty());
    EXPECT_EQ(ReadBytes(folder / "out.txt"), "old\r\n");
}

// A file that goes away once the run has begun costs only itself: the rest
// is read, written and the file named as skipped.
TEST(ExtractionRun, AFileThatGoesAwayDuringTheRunIsSkippedAndNamed) {
    TempFolder folder;
    const struct {
        const char* name;
        std::function<void(const std::string& path)> takeAway;
    } cases[] = {
        {"removed", [](const std::string& path) { ::unlink(path.c_str()); }},
        {"replaced by a folder",
         [](const std::string& path) {
             ::unlink(path.c_str());
             ::mkdir(path.c_str(), 0700);
         }},
        {"replaced by a socket",
         [](const std::string& path) {
             ::unlink(path.c_str());
             MakeSocketFile(path);
         }},
    };
    for (const auto& c : cases) {
        WriteBytes(folder / "one.txt", "a@b");
        WriteBytes(folder / "two.txt", "lost@x");
        WriteBytes(folder / "three.txt", "c@d");
        RecordingObserver observer;
        observer.onEvent = [&](const std::string& call) {
            if (call == "file " + (folder / "one.txt")) c.takeAway(folder / "two.txt");
        };
        const ExclusionList exclusions;
        ExtractionRun run({folder / "one.txt", folder / "two.txt", folder / "three.txt"}, exclusions,
                          [&] { return folder / "out.txt"; }, observer, std::chrono::milliseconds(0));
        EXPECT_NO_THROW(run.execute()) << c.name;
        EXPECT_EQ(ReadBytes(folder / "out.txt"), "a@b\r\nc@d\r\n") << c.name;
        EXPECT_EQ(observer.only("summary"),
                  (Calls{"summary 2 emails were saved in\r\n" + (folder / "out.txt") +
                         "\r\n\r\n1 file could not be read and was skipped:\r\n" + (folder / "two.txt")}))
            << c.name;
        EXPECT_FALSE(run.readEverything()) << c.name;
        ::rmdir((folder / "two.txt").c_str());
        ::unlink((folder / "two.txt").c_str());
    }
}

// The shortest names are checked as the paths they stand for.
TEST(ExtractionRun, AOneCharacterRelativeNameIsAFileLikeAnyOther) {
    TempFolder folder;
    const ScopedWorkingFolder inFolder(folder.path());
    WriteBytes(folder / "x", "x@y");
    WriteBytes(folder / "\xC3\xA9", "e@y");
    RecordingObserver observer;
    EXPECT_EQ(runFailure({"x", "\xC3\xA9"}, ExclusionList(), "out.txt", observer), "");
    EXPECT_EQ(ReadBytes(folder / "out.txt"), "e@y\r\nx@y\r\n");
    EXPECT_EQ(observer.only("file "), (Calls{"file x", "file \xC3\xA9"}));
    RecordingObserver missing;
    EXPECT_EQ(runFailure({"x", "z"}, ExclusionList(), "out.txt", missing), "File \"z\" does not exists.");
}

TEST(ExtractionRun, FindingNothingWritesNothingAndSaysSo) {
    TempFolder folder;
    WriteBytes(folder / "one.txt", "no address here, only spam@x.k");
    WriteBytes(folder / "out.txt", "old\r\n");
    const struct {
        const char* name;
        std::vector<std::string> files;
    } cases[] = {
        {"no files chosen", {}},
        {"only excluded addresses", {folder / "one.txt"}},
    };
    for (const auto& c : cases) {
        RecordingObserver observer;
        EXPECT_EQ(runFailure(c.files, ExclusionList({"spam"}), folder / "out.txt", observer), "") << c.name;
        EXPECT_EQ(observer.only("summary"),
                  (Calls{"summary No emails were found; the result file was not changed."}))
            << c.name;
        EXPECT_TRUE(observer.only("count").empty()) << c.name;
        EXPECT_EQ(ReadBytes(folder / "out.txt"), "old\r\n") << c.name;
    }
}

TEST(ExtractionRun, NamesTheFilesThatCouldNotBeRead) {
    TempFolder folder;
    WriteBytes(folder / "one.txt", "a@b c@d");
    MakeSocketFile(folder / "sock");
    RecordingObserver found;
    EXPECT_EQ(runFailure({folder / "sock", folder / "one.txt"}, ExclusionList(), folder / "out.txt", found), "");
    EXPECT_EQ(found.only("summary"),
              (Calls{"summary 2 emails were saved in\r\n" + (folder / "out.txt") +
                     "\r\n\r\n1 file could not be read and was skipped:\r\n" + (folder / "sock")}));

    RecordingObserver nothing;
    EXPECT_EQ(runFailure({folder / "sock", folder / "sock"}, ExclusionList(), folder / "none.txt", nothing), "");
    EXPECT_EQ(nothing.only("summary"),
              (Calls{"summary No emails were found; the result file was not changed.\r\n\r\n"
                     "2 files could not be read and were skipped:\r\n" + (folder / "sock") +
                     "\r\n" + (folder / "sock")}));
    EXPECT_FALSE(PathExists(folder / "none.txt"));
}

TEST(ExtractionRun, StopKeepsWhatWasFound) {
    TempFolder folder;
    WriteBytes(folder / "one.txt", "a@b c@d");
    WriteBytes(folder / "two.txt", "e@f g@h");
    RecordingObserver observer;
    ExtractionRun* run = nullptr;
    observer.onEvent = [&](const std::string& call) {
        if (call == "file " + (folder / "two.txt")) run->requestStop();
    };
    EXPECT_EQ(runFailure({folder / "one.txt", folder / "two.txt"}, ExclusionList(), folder / "out.txt",
                         observer, &run),
              "");
    EXPECT_EQ(observer.only("summary"),
              (Calls{"summary 2 emails were saved in\r\n" + (folder / "out.txt") +
                     "\r\n\r\nThe run was stopped before all files were read."}));
    EXPECT_EQ(ReadBytes(folder / "out.txt"), "a@b\r\nc@d\r\n");
}

TEST(ExtractionRun, StopInsideAFileEndsItsScanAtOnce) {
    TempFolder folder;
    WriteBytes(folder / "one.txt", "a@b c@d e@f");
    RecordingObserver observer;
    ExtractionRun* run = nullptr;
    observer.onEvent = [&](const std::string& call) {
        if (call == "count 2") run->requestStop();
    };
    runFailure({folder / "one.txt"}, ExclusionList(), folder / "out.txt", observer, &run);
    EXPECT_EQ(ReadBytes(folder / "out.txt"), "a@b\r\nc@d\r\n");
}

TEST(ExtractionRun, ExclusionsChangedDuringTheRunApplyToLaterMatches) {
    TempFolder folder;
    WriteBytes(folder / "one.txt", "first@x spam@x later.spam@x");
    ExclusionList exclusions;
    RecordingObserver observer;
    observer.onEvent = [&](const std::string& call) {
        if (call == "count 2") exclusions.setFragments({"SPAM"});
    };
    runFailure({folder / "one.txt"}, exclusions, folder / "out.txt", observer);
    EXPECT_EQ(ReadBytes(folder / "out.txt"), "first@x\r\nspam@x\r\n");
}

TEST(ExtractionRun, ReadsUtf16FilesAsText) {
    TempFolder folder;
    const std::u16string text = u"Name;Mail\r\nJane;jane@example.org\r\n\u00C9mile;emile@example.org\r\n";
    std::string little("\xFF\xFE", 2);
    std::string big("\xFE\xFF", 2);
    for (const char16_t unit : text) {
        little += static_cast<char>(unit & 0xFF);
        little += static_cast<char>(unit >> 8);
        big += static_cast<char>(unit >> 8);
        big += static_cast<char>(unit & 0xFF);
    }
    WriteBytes(folder / "le.csv", little);
    WriteBytes(folder / "be.csv", big);
    for (const char* name : {"le.csv", "be.csv"}) {
        RecordingObserver observer;
        runFailure({folder / name}, ExclusionList(), folder / "out.txt", observer);
        EXPECT_EQ(ReadBytes(folder / "out.txt"), "emile@example.org\r\njane@example.org\r\n") << name;
    }
}

TEST(ExtractionRun, AFolderStandsForTheFilesBelowIt) {
    TempFolder folder;
    ::mkdir((folder / "in").c_str(), 0700);
    ::mkdir((folder / "in/sub").c_str(), 0700);
    WriteBytes(folder / "in/b.txt", "b@x");
    WriteBytes(folder / "in/sub/a.txt", "a@x");
    WriteBytes(folder / "c.txt", "c@x");
    RecordingObserver observer;
    EXPECT_EQ(runFailure({folder / "in", folder / "c.txt"}, ExclusionList(), folder / "out.txt", observer), "");
    EXPECT_EQ(observer.only("file "), (Calls{"file " + (folder / "in/b.txt"), "file " + (folder / "in/sub/a.txt"),
                                             "file " + (folder / "c.txt")}));
    EXPECT_EQ(ReadBytes(folder / "out.txt"), "a@x\r\nb@x\r\nc@x\r\n");
}

// Paced, the result is sorted and written on a worker while the run's own
// thread keeps talking to the observer: every call comes from that thread.
TEST(ExtractionRun, PacedSavingTalksToTheObserverFromTheRunsThreadOnly) {
    TempFolder folder;
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "user" + std::to_string(i) + "@example.org\n";
    WriteBytes(folder / "many.txt", text);
    RecordingObserver observer;
    const std::thread::id runThread = std::this_thread::get_id();
    bool otherThread = false;
    observer.onEvent = [&](const std::string&) { otherThread |= std::this_thread::get_id() != runThread; };
    ExclusionList exclusions;
    ExtractionRun run({folder / "many.txt"}, exclusions, [&] { return folder / "out.txt"; }, observer,
                      std::chrono::milliseconds(1));
    run.execute();
    EXPECT_FALSE(otherThread);
    const std::vector<std::string> calls = observer.calls;
    const auto saving = std::find(calls.begin(), calls.end(), "saving");
    ASSERT_NE(saving, calls.end());
    EXPECT_EQ(*std::next(saving), "progress 0/2000");
    EXPECT_EQ(calls.back(), "summary 200000 emails were saved in\r\n" + (folder / "out.txt"));
    EXPECT_TRUE(run.readEverything());
    EXPECT_EQ(ReadBytes(folder / "out.txt").size(), text.size() + 200000);
}

// A result with a second hard link is written in place. SIGTERM raised from
// the observer while the worker writes it must leave the old text or the
// new one whole, never a mix, and end the process by that signal.
TEST(ExtractionRun, AnInterruptedInPlaceWriteLeavesTheOldOrTheNewText) {
    TempFolder folder;
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "someone.with.a.long.name" + std::to_string(i) + "@example.org\n";
    WriteBytes(folder / "many.txt", text);
    ExclusionList exclusions;
    {
        RecordingObserver observer;
        ExtractionRun run({folder / "many.txt"}, exclusions, [&] { return folder / "new.txt"; }, observer,
                          std::chrono::milliseconds(1));
        run.execute();
    }
    const std::string newText = ReadBytes(folder / "new.txt");
    const std::string oldText(newText.size() * 2, 'o');
    WriteBytes(folder / "out.txt", oldText);
    ASSERT_EQ(::link((folder / "out.txt").c_str(), (folder / "other.txt").c_str()), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        RecordingObserver observer;
        bool raised = false;
        observer.onEvent = [&](const std::string& call) {
            // Two steps of 1000 units: from 1000 on, sorted and now writing
            // (or written, if the writing was too quick to be seen).
            const bool writing = call.rfind("progress ", 0) == 0 && call.ends_with("/2000") &&
                                 std::stoull(call.substr(9)) >= 1000;
            if (!raised && writing) {
                raised = true;
                std::raise(SIGTERM);
            }
        };
        ExtractionRun run({folder / "many.txt"}, exclusions, [&] { return folder / "out.txt"; }, observer,
                          std::chrono::milliseconds(1));
        run.execute();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    const std::string after = ReadBytes(folder / "out.txt");
    EXPECT_TRUE(after == oldText || after == newText) << "a mix of " << after.size() << " bytes";
    EXPECT_EQ(ListFolder(folder.path()), "many.txt\nnew.txt\nother.txt\nout.txt\n");
}

TEST(ExtractionRun, ReadsAPipeToItsEnd) {
    TempFolder folder;
    const FedPipe pipe(std::string(2u << 20, ' ') + "piped@example.org\n");
    RecordingObserver observer;
    EXPECT_EQ(runFailure({pipe.path()}, ExclusionList(), folder / "out.txt", observer), "");
    EXPECT_EQ(ReadBytes(folder / "out.txt"), "piped@example.org\r\n");
}

// However many files a run could not read, the summary names the first
// thousand of each kind and counts the rest.
TEST(RunSummary, ListsAtMostAThousandNamesEach) {
    const auto names = [](std::size_t count) {
        std::vector<std::string> list;
        for (std::size_t i = 0; i < count; ++i) list.push_back("f" + std::to_string(i));
        return list;
    };
    const auto lines = [](std::size_t from, std::size_t to) {
        std::string text;
        for (std::size_t i = from; i < to; ++i) text += "\r\nf" + std::to_string(i);
        return text;
    };
    const struct {
        const char* name;
        std::size_t unreadable;
        std::size_t incomplete;
        std::string expected;
    } cases[] = {
        {"a thousand, all shown", 1000, 0,
         "1000 files could not be read and were skipped:" + lines(0, 1000)},
        {"one more", 1001, 0,
         "1001 files could not be read and were skipped:" + lines(0, 1000) + "\r\nand 1 more"},
        {"each list apart", 1000, 1234,
         "1000 files could not be read and were skipped:" + lines(0, 1000) +
             "\r\n\r\n1234 files could not be read completely; what was read is included:" + lines(0, 1000) +
             "\r\nand 234 more"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunSummaryText(1, "r", false, names(c.unreadable), names(c.incomplete)),
                  "1 emails were saved in\r\nr\r\n\r\n" + c.expected)
            << c.name;
    }
}

// Names of files read in part are counted each once, however often and
// however many; only the first thousand are kept to be shown.
TEST(RunSummary, CountsEachNameOnceAndKeepsTheFirstThousand) {
    const struct {
        const char* name;
        std::size_t distinct;
        std::size_t repeats;
    } cases[] = {
        {"none", 0, 1},
        {"each twice", 10, 2},
        {"more than are shown, three times over", 200000, 3},
    };
    for (const auto& c : cases) {
        ShownNames names;
        std::size_t added = 0;
        for (std::size_t round = 0; round < c.repeats; ++round) {
            for (std::size_t i = 0; i < c.distinct; ++i) added += names.add("a.zip › m" + std::to_string(i));
        }
        EXPECT_EQ(added, c.distinct) << c.name;
        EXPECT_EQ(names.count(), c.distinct) << c.name;
        const std::size_t shown = std::min(c.distinct, kSummaryNamesShown);
        ASSERT_EQ(names.shown().size(), shown) << c.name;
        for (std::size_t i = 0; i < shown; ++i) EXPECT_EQ(names.shown()[i], "a.zip › m" + std::to_string(i));
    }
    ShownNames many;
    for (int i = 0; i < 1500; ++i) many.add("n" + std::to_string(i));
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += "\r\nn" + std::to_string(i);
    EXPECT_EQ(RunSummaryText(0, "", false, {}, many),
              "No emails were found; the result file was not changed.\r\n\r\n"
              "1500 files could not be read completely; what was read is included:" + lines + "\r\nand 500 more");
}

TEST(RunSummary, NamesWhatWasNotReadInFull) {
    EXPECT_EQ(RunSummaryText(2, "out.txt", false, {}, {"big.zip \xE2\x80\xBA a.docx"}),
              "2 emails were saved in\r\nout.txt\r\n\r\n"
              "1 file could not be read completely; what was read is included:\r\nbig.zip \xE2\x80\xBA a.docx");
    EXPECT_EQ(RunSummaryText(0, "", true, {"sock"}, {"a", "b"}),
              "No emails were found; the result file was not changed.\r\n\r\n"
              "The run was stopped before all files were read.\r\n\r\n"
              "1 file could not be read and was skipped:\r\nsock\r\n\r\n"
              "2 files could not be read completely; what was read is included:\r\na\r\nb");
}

// A list past its budget spills and is merged while the result is written:
// the same bytes, the same summary, and the merge is the saving's progress,
// a step for each entry it reads and one for the end (each in the pacer's
// units), from the run's thread.
TEST(ExtractionRun, ASpilledListIsMergedAsTheResultIsSaved) {
    TempFolder folder;
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "user" + std::to_string(i * 7919 % 100000) + "@example.org\n";
    WriteBytes(folder / "many.txt", text);
    const ExclusionList exclusions;
    std::string inMemory;
    const struct {
        const char* name;
        std::chrono::milliseconds interval;
        std::size_t budget;
    } rows[] = {
        {"in memory, paced", std::chrono::milliseconds(1), std::size_t{1} << 30},
        {"spilled, paced", std::chrono::milliseconds(1), std::size_t{256} << 10},
        {"spilled, reporting every addition", std::chrono::milliseconds(0), std::size_t{256} << 10},
    };
    for (const auto& row : rows) {
        RecordingObserver observer;
        const std::thread::id runThread = std::this_thread::get_id();
        bool otherThread = false;
        observer.onEvent = [&](const std::string&) { otherThread |= std::this_thread::get_id() != runThread; };
        ExtractionRun run({folder / "many.txt"}, exclusions, [&] { return folder / "out.txt"; }, observer,
                          row.interval);
        run.setMemoryBudget(row.budget);
        run.execute();
        EXPECT_FALSE(otherThread) << row.name;
        const std::vector<std::string> progress = observer.only("progress");
        ASSERT_FALSE(progress.empty()) << row.name;
        const std::uint64_t steps = row.budget > (std::size_t{1} << 20) ? 2 : 100001;
        const std::string total = "/" + std::to_string(steps * ProgressPacer::kUnitsPerStep);
        EXPECT_EQ(progress.front(), "progress 0" + total) << row.name;
        for (const std::string& step : progress) {
            EXPECT_EQ(step.substr(step.find('/')), total) << row.name;
        }
        EXPECT_EQ(observer.calls.back(), "summary 100000 emails were saved in\r\n" + (folder / "out.txt")) << row.name;
        if (inMemory.empty()) inMemory = ReadBytes(folder / "out.txt");
        EXPECT_EQ(ReadBytes(folder / "out.txt"), inMemory) << row.name;
    }
    EXPECT_EQ(inMemory.size(), text.size() + 100000);
}

// A stop reaches the listing and the checks of the names: nothing is read,
// nothing written, and the summary says the run was stopped.
TEST(ExtractionRun, StopDuringTheListingOrTheChecksReadsNothing) {
    TempFolder folder;
    ::mkdir((folder / "tree").c_str(), 0700);
    const std::size_t files = kFilesFoundStep + 10;
    for (std::size_t i = 0; i < files; ++i) WriteBytes(folder / ("tree/" + std::to_string(i) + ".txt"), "a@x.k");
    const struct {
        const char* name;
        bool inListing;  // else at the first report of the checks
        std::vector<std::string> reports;
    } rows[] = {
        {"while listing", true, {}},
        {"while checking", false, {"listing 1024", "checking 0/1034"}},
    };
    for (const auto& row : rows) {
        struct Observer : RecordingObserver {
            std::vector<std::string> reports;
            std::function<void()> onChecking;
            void ShowListing(std::size_t found) override { reports.push_back("listing " + std::to_string(found)); }
            void ShowChecking(std::size_t checked, std::size_t total) override {
                reports.push_back("checking " + std::to_string(checked) + "/" + std::to_string(total));
                if (onChecking) onChecking();
            }
        } observer;
        ExtractionRun run({folder / "tree"}, ExclusionList(), [&] { return folder / "out.txt"; }, observer,
                          std::chrono::milliseconds(30));
        int probes = 0;
        if (row.inListing) {
            // The fifth entry asks for the stop, as a window's thread would.
            run.setListingProbe([&] {
                if (++probes == 5) std::thread([&run] { run.requestStop(); }).join();
            });
        } else {
            observer.onChecking = [&] { run.requestStop(); };
        }
        run.execute();
        if (row.inListing) {
            EXPECT_EQ(probes, 5) << row.name;
            EXPECT_TRUE(observer.reports.empty()) << row.name;
        } else {
            EXPECT_EQ(observer.reports, row.reports) << row.name;
        }
        EXPECT_TRUE(observer.only("file ").empty()) << row.name;
        EXPECT_TRUE(run.outcome().stopped) << row.name;
        EXPECT_EQ(run.outcome().savedCount, 0U) << row.name;
        EXPECT_FALSE(PathExists(folder / "out.txt")) << row.name;
    }
}
