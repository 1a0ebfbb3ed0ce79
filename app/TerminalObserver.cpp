#include "TerminalObserver.h"

#include "TerminalText.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace {

std::size_t terminalWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace

std::string WithUnixLineEnds(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        result += text[i];
    }
    return result;
}

TerminalObserver::TerminalObserver(bool interactive) : FInteractive(interactive) {}

TerminalObserver::~TerminalObserver() { clearStatus(); }

void TerminalObserver::ShowFile(const std::string& fileName) {
    FFile = fileName;
    redraw();
}

void TerminalObserver::ShowCount(std::size_t count) {
    FCount = count;
    redraw();
}

void TerminalObserver::ShowSummary(const std::string& text) {
    showMessage(text);
}

void TerminalObserver::showMessage(const std::string& text) {
    clearStatus();
    std::string lines = WithUnixLineEnds(text);
    if (FInteractive) lines = TerminalSafeText(lines, true);
    std::fprintf(stderr, "%s\n", lines.c_str());
}

void TerminalObserver::clearStatus() {
    if (!FStatusShown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    FStatusShown = false;
}

void TerminalObserver::redraw() {
    if (!FInteractive) return;
    const auto now = std::chrono::steady_clock::now();
    if (FStatusShown && now - FLastDraw < std::chrono::milliseconds(100)) return;
    FLastDraw = now;
    std::string line = std::to_string(FCount) + " emails  " + TerminalSafeText(FFile, false);
    const std::size_t width = terminalWidth();
    if (line.size() >= width) line = line.substr(0, width > 1 ? width - 1 : 0);
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    FStatusShown = true;
}
