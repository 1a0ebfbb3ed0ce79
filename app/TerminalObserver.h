#pragma once

#include "ProgressLine.h"
#include "progress/RunObserver.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// The command line's side of a run. With a status line (standard error is a
// terminal, or --progress) it keeps one line on standard error that tells
// where the run stands (ProgressLineText), rewritten at most ten times a
// second and at once when the run moves on to reading or saving (a file
// shows with the first bytes counted, which come after it);
// the summary goes to standard error with the platform's line ends, unless
// it is quiet. On a terminal, names are shown with their control characters
// escaped; the status line always escapes them.
class TerminalObserver : public RunObserver {
public:
    TerminalObserver(bool terminal, bool statusLine, bool quiet);
    ~TerminalObserver() override;

    void ProcessPendingEvents() override {}
    void ShowFile(const std::string& fileName) override;
    void ShowCount(std::size_t count) override;
    void ShowSummary(const std::string& text) override;
    void ShowProgress(std::uint64_t done, std::uint64_t total) override;
    void ShowListing(std::size_t filesSoFar) override;
    void ShowSaving() override;

    // Removes the status line, before anything else is printed.
    void clearStatus();
    // Prints a message (a warning, a failure) on a line of its own, with
    // the platform's line ends and, on a terminal, control characters
    // escaped.
    void showMessage(const std::string& text);

private:
    // Draws the line when `now`, else when the last draw is 100 ms old.
    void redraw(bool now = false);

    bool FTerminal;
    bool FStatusLine;
    bool FQuiet;
    bool FStatusShown = false;
    bool FReadingBegun = false;
    bool FProgressKnown = false;  // a ShowProgress has come
    ProgressFigures FFigures;
    std::chrono::steady_clock::time_point FReadingBegan{};
    std::chrono::steady_clock::time_point FLastDraw{};
};

// `text` with every CR LF turned into LF.
std::string WithUnixLineEnds(const std::string& text);
