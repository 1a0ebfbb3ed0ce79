// vantrel-window-latency [--no-exclude] RESULT FILE...
//
// Opens the real window (on the offscreen platform unless QT_QPA_PLATFORM
// names another), chooses FILEs as the command line does, names RESULT,
// presses Go, and prints the longest time the window's event loop went
// without running while the run went on, first while the run still lists
// folders and takes the files' sizes (until its first progress report), then
// over the whole run:
//
//   window: longest event-loop gap 12 ms over 3.1 s listing, 42 ms over 6.3 s run (1234 addresses)
//
// A timer due every 5 ms notes each of its ticks; a tick can only come when
// the loop runs, so the longest time between two ticks (the run's start and
// end included) is the longest stall a user would have seen, 5 ms at best.
// --no-exclude empties the exclusion list, as vantrel-cli --no-exclude does.
// Exit status: 0, 1 when the run failed (its message on standard error), 2 on
// a usage error. A benchmark tool; not installed.
#include "DialogService.h"
#include "Unit1.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kTick{5};

// Answers every dialog with a cancel and keeps the boxes' texts, so nothing
// waits for a user.
class RecordingDialogs : public DialogService {
public:
    std::optional<QString> summary;
    std::optional<QString> failure;

    std::optional<QStringList> openFiles(QWidget*, const OpenFilesDialog&) override { return std::nullopt; }
    std::optional<QString> saveFile(QWidget*, const SaveFileDialog&) override { return std::nullopt; }
    void showInfo(QWidget*, const QString&, const QString& text) override { summary = text; }
    SummaryAction showSummary(QWidget*, const QString&, const QString& text, bool) override {
        summary = text;
        return SummaryAction::Close;
    }
    bool askYesNo(QWidget*, const QString&, const QString& text) override {
        failure = text;
        return false;
    }
    void showError(QWidget*, const QString&, const QString& text) override { failure = text; }
    void showRunDetails(QWidget*, RunDetailsModel&, const std::function<void()>&) override {}
    void openUrl(const QString&) override {}
    bool openFile(const QString&) override { return true; }
    bool showInFolder(const QString&) override { return true; }
};

// The window, noting when the run first reports progress: from then on the
// files are listed and their sizes known.
class WatchedWindow : public TfrmMain {
public:
    using TfrmMain::TfrmMain;
    std::function<void()> onFirstProgress;

    void ShowProgress(std::uint64_t done, std::uint64_t total) override {
        TfrmMain::ShowProgress(done, total);
        if (onFirstProgress) std::exchange(onFirstProgress, nullptr)();
    }
};

// The longest time between two ticks of a timer on the window thread.
class LoopWatch {
public:
    LoopWatch() {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(kTick);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        FLast = Clock::now();
        FTimer.start();
    }
    void stop() {
        tick();
        FTimer.stop();
    }
    Clock::duration longest() const { return FLongest; }
    // The longest gap so far, and from now on count afresh.
    Clock::duration mark() {
        tick();
        return std::exchange(FLongest, Clock::duration{});
    }

private:
    void tick() {
        const Clock::time_point now = Clock::now();
        FLongest = std::max(FLongest, now - FLast);
        FLast = now;
    }

    QTimer FTimer;
    Clock::time_point FLast;
    Clock::duration FLongest{};
};

template <class Widget>
Widget& control(QWidget& window, const char* name) {
    auto* widget = window.findChild<Widget*>(QString::fromLatin1(name));
    if (!widget) qFatal("the window has no control %s", name);
    return *widget;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QStringList arguments = QApplication::arguments().mid(1);
    const bool noExclude = !arguments.isEmpty() && arguments.first() == QStringLiteral("--no-exclude");
    if (noExclude) arguments.removeFirst();
    if (arguments.size() < 2) {
        std::fputs("usage: vantrel-window-latency [--no-exclude] RESULT FILE...\n", stderr);
        return 2;
    }

    RecordingDialogs dialogs;
    WatchedWindow window(dialogs, QString());
    window.chooseFromOutside(arguments.mid(1));
    control<QLineEdit>(window, "edSave").setText(arguments.first());
    if (noExclude) control<QPlainTextEdit>(window, "memExclude").clear();
    window.show();

    LoopWatch watch;
    Clock::time_point start;
    Clock::duration listingTime{};
    Clock::duration listingGap{};
    Clock::duration runTime{};
    window.onFirstProgress = [&] {
        listingTime = Clock::now() - start;
        listingGap = watch.mark();
    };
    QObject::connect(&window, &TfrmMain::runEnded, [&] {
        watch.stop();
        runTime = Clock::now() - start;
        QCoreApplication::quit();
    });
    QTimer::singleShot(0, &window, [&] {
        start = Clock::now();
        watch.start();
        control<QPushButton>(window, "btGo").click();  // the run goes on while the loop runs
    });
    QApplication::exec();

    if (dialogs.failure) {
        std::fprintf(stderr, "vantrel-window-latency: %s\n", qPrintable(*dialogs.failure));
        return 1;
    }
    using Milliseconds = std::chrono::duration<double, std::milli>;
    using Seconds = std::chrono::duration<double>;
    std::printf("window: longest event-loop gap %.0f ms over %.1f s listing, %.0f ms over %.1f s run (%s addresses)\n",
                Milliseconds(listingGap).count(), Seconds(listingTime).count(),
                Milliseconds(std::max(listingGap, watch.longest())).count(), Seconds(runTime).count(),
                qPrintable(control<QLabel>(window, "laEmailsNo").text()));
    return 0;
}
