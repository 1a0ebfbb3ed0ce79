#pragma once

// What the window tests share: a window whose run can be watched and
// interrupted, its controls by name, the user's gestures, and WindowFixture,
// the set-up most tests begin with.
#include "ApplicationTitle.h"
#include "DonationPage.h"
#include "ScriptedDialogs.h"
#include "Unit1.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>


namespace {

// The test program is built as "VantrelWindow.Tests" so that the error box's
// caption shows the title rule at work: cut at the first full stop, the rest
// of the name in lower case.
const QString kErrorCaption = QStringLiteral("Vantrelwindow");

const QString kDefaultExclusions = QStringLiteral("abuse\nspam\n.gov");

// A window whose run can be interrupted at a chosen file, the way a user acts
// while the run processes events, and whose reports can be watched.
class HookedWindow : public TfrmMain {
public:
    // In lockstep, so what a hook does on seeing a file reaches the run
    // before it reads the next one.
    explicit HookedWindow(DialogService& dialogs, QString donationAccount = BuiltDonationAccount(),
                          bool lockstep = true)
        : TfrmMain(dialogs, std::move(donationAccount)) {
        setLockstep(lockstep);
    }

    // Called after the window has shown each file's name.
    std::function<void(const QString& fileName)> onFileShown;
    // Called after the window has taken any other report of the run:
    // "ShowCount", "ShowProgress", "ShowSaving" or "ShowListing".
    std::function<void(const QString& report)> onReport;

    void ShowFile(const std::string& fileName) override {
        TfrmMain::ShowFile(fileName);
        if (onFileShown) onFileShown(QString::fromStdString(fileName));
    }
    void ShowCount(std::size_t count) override {
        TfrmMain::ShowCount(count);
        reported(QStringLiteral("ShowCount"));
    }
    // The total of the last progress report: once saving began, the steps
    // of the sort and the write (one per record for a merge of spilled runs).
    std::uint64_t lastProgressTotal = 0;
    void ShowProgress(std::uint64_t done, std::uint64_t total) override {
        lastProgressTotal = total;
        TfrmMain::ShowProgress(done, total);
        reported(QStringLiteral("ShowProgress"));
    }
    void ShowSaving() override {
        TfrmMain::ShowSaving();
        reported(QStringLiteral("ShowSaving"));
    }
    void ShowListing(std::size_t filesSoFar) override {
        TfrmMain::ShowListing(filesSoFar);
        reported(QStringLiteral("ShowListing"));
    }
    void ShowChecking(std::size_t checked, std::size_t total) override {
        TfrmMain::ShowChecking(checked, total);
        reported(QStringLiteral("ShowChecking"));
    }
    // `probe` runs on the run's thread before each entry the next listings take.
    void holdListing(std::function<void()> probe) { setListingProbe(std::move(probe)); }
    using TfrmMain::setMemoryBudget;

private:
    void reported(const QString& report) {
        if (onReport) onReport(report);
    }
};

template <class Widget>
Widget* control(QWidget& window, const char* name) {
    auto* widget = window.findChild<Widget*>(QString::fromLatin1(name));
    if (!widget) qFatal("the window has no control %s of the expected kind", name);
    return widget;
}

QLineEdit* edFiles(QWidget& w) { return control<QLineEdit>(w, "edFiles"); }
QLineEdit* edSave(QWidget& w) { return control<QLineEdit>(w, "edSave"); }
QPushButton* btOpen(QWidget& w) { return control<QPushButton>(w, "btOpen"); }
QPushButton* btSave(QWidget& w) { return control<QPushButton>(w, "btSave"); }
QPushButton* btGo(QWidget& w) { return control<QPushButton>(w, "btGo"); }
QPlainTextEdit* memExclude(QWidget& w) { return control<QPlainTextEdit>(w, "memExclude"); }
QLabel* laCurrentFile(QWidget& w) { return control<QLabel>(w, "laCurrentFile"); }
QLabel* laEmailsNo(QWidget& w) { return control<QLabel>(w, "laEmailsNo"); }
QProgressBar* pbProgress(QWidget& w) { return control<QProgressBar>(w, "pbProgress"); }

// A label's text as shown: a mnemonic's marker is not drawn.
QString visibleText(const QLabel* label) {
    QString text = label->text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') text.remove(i, 1);  // "&&" leaves one '&'
    }
    return text;
}

// Drops the local `paths` onto `target` as a file manager does.
void dropFiles(QWidget* target, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls.push_back(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    const QPoint centre = target->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) qFatal("the drop was refused");
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

void showWindow(QWidget& window) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) qFatal("the window was not exposed");
}

void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

// Does what starts a run and waits, with the window's event loop running,
// until the run has ended and its box is closed.
void untilRunEnds(TfrmMain& window, const std::function<void()>& start) {
    QSignalSpy ended(&window, &TfrmMain::runEnded);
    start();
    if (window.running() && !ended.wait(120000)) qFatal("the run did not end");
}

// Presses Go and waits for the run's end.
void go(TfrmMain& window) {
    untilRunEnds(window, [&] { click(control<QPushButton>(window, "btGo")); });
}

// Replaces a line edit's text the way a user does: select all, type.
void retype(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

void retypeMemo(QPlainTextEdit* memo, const QString& text) {
    memo->setFocus();
    memo->selectAll();
    QTest::keyClick(memo, Qt::Key_Delete);
    for (const QChar character : text) {
        if (character == u'\n') {
            QTest::keyClick(memo, Qt::Key_Return);
        } else {
            QTest::keyClicks(memo, QString(character));
        }
    }
}

// Chooses `files` in odFiles and types `resultName` into edSave.
void prepareRun(QWidget& window, ScriptedDialogs& dialogs, const QStringList& files,
                const QString& resultName) {
    dialogs.openAnswers.push_back(files);
    click(btOpen(window));
    retype(edSave(window), resultName);
}

QString writeFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes) {
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
    return file.readAll();
}

QString describe(const std::vector<ShownBox>& boxes) {
    QStringList parts;
    for (const ShownBox& box : boxes) {
        parts << QStringLiteral("%1 box \"%2\" (window %3): %4")
                     .arg(box.kind == ShownBox::Info ? QStringLiteral("info") : box.kind == ShownBox::Error ? QStringLiteral("error") : QStringLiteral("question"),
                          box.caption,
                          box.ownerVisible ? QStringLiteral("shown") : QStringLiteral("hidden"),
                          QString(box.text).replace(QStringLiteral("\r\n"), QStringLiteral("<CRLF>")));
    }
    return parts.join(u'\n');
}

ShownBox summaryBox(const QString& text) { return {ShownBox::Info, kErrorCaption, text, true}; }
ShownBox errorBox(const QString& text) { return {ShownBox::Error, kErrorCaption, text, true}; }

QString savedSummary(int count, const QString& resultName) {
    if (count == 1) return QStringLiteral("1 email was saved in\r\n") + resultName;
    return QLocale().toString(count) + QStringLiteral(" emails were saved in\r\n") + resultName;
}

const QString kNothingFound = QStringLiteral("No emails were found; the result file was not changed.");
const QString kStoppedSentence = QStringLiteral("\r\n\r\nThe run was stopped before all files were read.");

// Go's caption and state and whether the progress bar shows, as a user sees them.
QString runState(QWidget& window) {
    return QStringLiteral("%1 %2, bar %3")
        .arg(btGo(window)->text(),
             btGo(window)->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"),
             pbProgress(window)->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"));
}

// `pattern` with every "{dir}" replaced by `folder`.
QString inFolder(QString pattern, const QString& folder) {
    return pattern.replace(QStringLiteral("{dir}"), folder);
}

// A tooltip's text as QToolTip shows it: rich text when Qt takes it for such.
// The zero-width spaces that let a long name wrap are not seen.
QString toolTipAsShown(const QString& toolTip) {
    if (!Qt::mightBeRichText(toolTip)) return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText().remove(QChar(0x200B));
}

QImage rendered(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Whether `label` draws exactly what a plain-text label of its size, font and
// alignment draws for the same text: no tag, entity or picture interpreted.
bool drawsItsTextPlainly(QLabel& label) {
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setFont(label.font());
    plain.setPalette(label.palette());
    plain.setAlignment(label.alignment());
    plain.setText(label.text());
    plain.resize(label.size());
    plain.ensurePolished();
    return rendered(label) == rendered(plain);
}

// Inspects the next message box that opens, then closes it with OK. The
// timer must outlive the box.
void answerNextMessageBox(QTimer& timer, std::function<void(QMessageBox&)> inspect) {
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&timer, inspect] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible()) continue;
            timer.stop();
            inspect(*box);
            box->done(QMessageBox::Ok);
            return;
        }
    });
    timer.start();
}

// A shown window in lockstep with its runs, its scripted dialogs, and a
// folder of its own for the files a test makes.
struct WindowFixture {
    QTemporaryDir folder;
    ScriptedDialogs dialogs;
    HookedWindow window;

    explicit WindowFixture(QString donationAccount = BuiltDonationAccount(), bool lockstep = true)
        : window(dialogs, std::move(donationAccount), lockstep) {
        if (!folder.isValid()) qFatal("no temporary folder");
        showWindow(window);
    }

    QString path(const QString& name) const { return folder.filePath(name); }
    QString file(const QString& name, const QByteArray& bytes) { return writeFile(folder, name, bytes); }
    // Chooses `files` in odFiles and types `resultName` into edSave.
    void choose(const QStringList& files, const QString& resultName) {
        prepareRun(window, dialogs, files, resultName);
    }
    void go() { ::go(window); }
};

}  // namespace
