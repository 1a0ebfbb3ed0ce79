/*
 * Keeps a single status line on standard error for a command-line run. Each Show call updates the
 * stored ProgressFigures, and redraw rewrites the line in place with a carriage return and an
 * erase to the end of the line. clearStatus erases the line before any message or summary is
 * printed, and the destructor erases whatever is left, so messages never share a line with it.
 */
#include "TerminalObserver.h"

#include "TerminalText.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr std::chrono::milliseconds kRedrawInterval{100};

// Falls back to 80 columns when the ioctl fails or reports a width of zero.
std::size_t terminalWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// The first bytes of `line` that take fewer than `width` columns, counting
// a character (not a byte) a column; cut before a UTF-8 sequence.
std::string fitted(const std::string& line, std::size_t width) {
    std::size_t columns = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // UTF-8 continuation bytes (10xxxxxx) add no column, so each counted byte starts a
        // character and a cut never splits one; reaching `width` cuts before that character, which
        // leaves at most width - 1 characters.
        if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
        if (++columns >= width) return line.substr(0, i);
    }
    return line;
}

}  // namespace

std::string WithUnixLineEnds(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped; a lone CR stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        result += text[i];
    }
    return result;
}

TerminalObserver::TerminalObserver(bool terminal, bool statusLine, bool quiet)
    : FTerminal(terminal), FStatusLine(statusLine && !quiet), FQuiet(quiet) {}

TerminalObserver::~TerminalObserver() { clearStatus(); }

void TerminalObserver::ShowFile(const std::string& fileName) {
    FFigures.file = fileName;
    // The first file starts the clock that the rate is measured by, and it ends a Listing stage.
    if (!FReadingBegun) {
        FReadingBegun = true;
        FReadingBegan = std::chrono::steady_clock::now();
        FFigures.stage = ProgressFigures::Stage::Reading;
    }
    redraw();
}

void TerminalObserver::ShowCount(std::size_t count) {
    FFigures.addresses = count;
    redraw();
}

void TerminalObserver::ShowProgress(std::uint64_t done, std::uint64_t total) {
    FFigures.done = done;
    FFigures.total = total;
    // The first progress report draws at once, since a Reading line is held back until then.
    const bool first = !FProgressKnown;
    FProgressKnown = true;
    redraw(first);
}

void TerminalObserver::ShowListing(std::size_t filesSoFar) {
    FFigures.stage = ProgressFigures::Stage::Listing;
    FFigures.filesListed = filesSoFar;
    redraw();
}

void TerminalObserver::ShowSaving() {
    FFigures.stage = ProgressFigures::Stage::Saving;
    // Saving counts its own units from zero, so the percentage starts again.
    FFigures.done = 0;
    redraw(true);
}

void TerminalObserver::ShowSummary(const std::string& text) {
    // In quiet mode no summary is printed, but the status line is still erased.
    if (FQuiet) {
        clearStatus();
        return;
    }
    showMessage(text);
}

void TerminalObserver::showMessage(const std::string& text) {
    clearStatus();
    std::string lines = WithUnixLineEnds(text);
    if (FTerminal) lines = TerminalSafeText(lines, true);
    std::fprintf(stderr, "%s\n", lines.c_str());
}

void TerminalObserver::clearStatus() {
    if (!FStatusShown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    FStatusShown = false;
}

void TerminalObserver::redraw(bool now) {
    // A file is shown with the bytes read of the total, which come after it.
    if (!FStatusLine || (FFigures.stage == ProgressFigures::Stage::Reading && !FProgressKnown)) return;
    const auto time = std::chrono::steady_clock::now();
    // Draws at most once per kRedrawInterval, unless the draw is forced or no line is shown yet.
    if (!now && FStatusShown && time - FLastDraw < kRedrawInterval) return;
    FLastDraw = time;
    // Works on a copy, so the escaped name is shown while the stored name stays as given.
    ProgressFigures figures = FFigures;
    figures.file = TerminalSafeText(figures.file, false);
    if (FReadingBegun) figures.seconds = std::chrono::duration<double>(time - FReadingBegan).count();
    std::string line = ProgressLineText(figures);
    // Only a terminal line is cut to the terminal's width; when standard error is not a terminal,
    // the whole line is written.
    if (FTerminal) line = fitted(line, terminalWidth());
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    FStatusShown = true;
}
