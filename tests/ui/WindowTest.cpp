// Drives the real window through its widgets, with the dialogs answered by
// ScriptedDialogs, under the offscreen platform.
#include "ApplicationTitle.h"
#include "ScriptedDialogs.h"
#include "Unit1.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QAccessible>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// The test program is built as "VantrelWindow.Tests" so that the error box's
// caption shows the title rule at work: cut at the first full stop, the rest
// of the name in lower case.
const QString kErrorCaption = QStringLiteral("Vantrelwindow");

const QString kDefaultExclusions = QStringLiteral("abuse\nspam\n.gov");

// A window whose run can be interrupted at a chosen file, the way a user acts
// while the run processes events.
class HookedWindow : public TfrmMain {
public:
    using TfrmMain::TfrmMain;

    // Called after the window has shown each file's name.
    std::function<void(const QString& fileName)> onFileShown;

    void ShowFile(const std::string& fileName) override {
        TfrmMain::ShowFile(fileName);
        if (onFileShown) onFileShown(QString::fromStdString(fileName));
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
                     .arg(box.kind == ShownBox::Info ? QStringLiteral("info") : QStringLiteral("error"),
                          box.caption,
                          box.ownerVisible ? QStringLiteral("shown") : QStringLiteral("hidden"),
                          QString(box.text).replace(QStringLiteral("\r\n"), QStringLiteral("<CRLF>")));
    }
    return parts.join(u'\n');
}

ShownBox summaryBox(const QString& text) { return {ShownBox::Info, QStringLiteral("Info"), text, true}; }
ShownBox errorBox(const QString& text) { return {ShownBox::Error, kErrorCaption, text, true}; }

QString savedSummary(int count, const QString& resultName) {
    return QString::number(count) + QStringLiteral(" emails were saved in\r\n") + resultName;
}

const QString kStoppedSentence = QStringLiteral("\r\n\r\nThe run was stopped before all files were read.");

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT
private slots:
    void opensAsDesigned();
    void goIsEnabledExactlyWhenBothFieldsHoldText();
    void dialogsAreSetUpAndCancellingChangesNothing();
    void wholeRunWritesTheResultAndShowsTheSummary();
    void runReadsTheFilesOfTheLastConfirmedChoiceOnly();
    void failureShowsTheErrorBoxAndTheWindowStaysUsable();
    void stopKeepsWhatWasFound();
    void windowStaysUsableDuringARun();
    void closingDuringARunLetsItFinish();
    void exclusionLinesAreReadAsEdited();
    void exclusionChangeDuringARunAppliesToLaterMatches();
    void donationPictureOpensTheDonationPage();
    void applicationTitleFollowsTheExecutableName();
    void enterStartsARunAndEscapeStopsIt();
    void labelsLeadToTheirFieldsAndControlsSayWhatTheyAre();
    void namesFromOutsideBecomeTheChosenFiles();
    void dropDuringARunChangesOnlyTheNextRun();
};

void WindowTest::opensAsDesigned() {
    ScriptedDialogs dialogs;
    TfrmMain window(dialogs);
    showWindow(window);

    QCOMPARE(window.objectName(), QStringLiteral("frmMain"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Vantrel v1.0 - by the Vantrel developers"));
    QCOMPARE(window.size(), QSize(429, 427));
    QCOMPARE(window.minimumSize(), QSize(429, 427));
    QCOMPARE(window.maximumSize(), QSize(429, 427));
    QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Centred; the platform may shift the client area by a pixel or two of frame.
    const QPoint offCentre = window.geometry().center() - area.center();
    QVERIFY2(qAbs(offCentre.x()) <= 2 && qAbs(offCentre.y()) <= 2,
             qPrintable(QStringLiteral("%1, %2").arg(offCentre.x()).arg(offCentre.y())));
    QCOMPARE(window.font().pointSize(), 8);

    struct Placed {
        const char* name;
        QRect geometry;
        QString text;
    };
    const Placed placed[] = {
        {"edFiles", {27, 24, 337, 21}, {}},
        {"btOpen", {381, 24, 23, 21}, QStringLiteral("...")},
        {"edSave", {27, 64, 337, 21}, {}},
        {"btSave", {381, 64, 23, 21}, QStringLiteral("...")},
        {"memExclude", {27, 176, 337, 89}, kDefaultExclusions},
        {"btGo", {87, 279, 249, 25}, QStringLiteral("Go")},
        {"Image1", {144, 372, 122, 47}, {}},
    };
    for (const Placed& row : placed) {
        QWidget* widget = control<QWidget>(window, row.name);
        QVERIFY2(widget->geometry() == row.geometry, row.name);
        QString text;
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) text = edit->text();
        if (auto* button = qobject_cast<QPushButton*>(widget)) text = button->text();
        if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) text = memo->toPlainText();
        QVERIFY2(text == row.text, row.name);
    }
    struct Caption {
        const char* name;
        QPoint topLeft;
        QString text;
    };
    const Caption captions[] = {
        {"laFileToLookIn", {27, 9}, QStringLiteral("File(s) to look in:")},
        {"Label6", {27, 49}, QStringLiteral("File to save result in:")},
        {"laCurrentFile_Label", {27, 102}, QStringLiteral("Current File:")},
        {"laEmailsNumber_Label", {27, 121}, QStringLiteral("Number of Emails:")},
        {"Label2", {27, 157}, QStringLiteral("Exclude emails containing:")},
        {"Label1", {8, 340},
         QStringLiteral("If you find Vantrel a valuable software and would like to help towards "
                        "developing it, \r\nI welcome donations through Paypal")},
        {"laCurrentFile", {laCurrentFile(window)->x(), 102}, {}},
        {"laEmailsNo", {laCurrentFile(window)->x(), 122}, {}},
    };
    for (const Caption& row : captions) {
        QLabel* label = control<QLabel>(window, row.name);
        QVERIFY2(label->pos() == row.topLeft, row.name);
        QVERIFY2(visibleText(label) == row.text, row.name);
        QVERIFY2(label->geometry().right() < window.width(), row.name);
    }
    // The values' column may only move right, to clear a wide caption.
    QVERIFY(laCurrentFile(window)->x() >= 128);
    QVERIFY(laCurrentFile(window)->x() >
            control<QLabel>(window, "laEmailsNumber_Label")->geometry().right());

    QVERIFY(!btGo(window)->isEnabled());
    QVERIFY(!pbProgress(window)->isVisible());
    QVERIFY(pbProgress(window)->geometry().top() >= 304);
    QVERIFY(pbProgress(window)->geometry().bottom() < 340);
    QCOMPARE(QApplication::focusWidget(), edFiles(window));

    // Tab walks the controls in their order (Go takes focus once enabled).
    edFiles(window)->setText(QStringLiteral("a"));
    edSave(window)->setText(QStringLiteral("r"));
    for (const char* next : {"btOpen", "edSave", "btSave", "memExclude", "btGo", "edFiles"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(QApplication::focusWidget() == control<QWidget>(window, next), next);
    }

    QLabel* picture = control<QLabel>(window, "Image1");
    QCOMPARE(picture->pixmap().size(), QSize(122, 47));
    QVERIFY(picture->pixmap().hasAlphaChannel());
    QCOMPARE(picture->cursor().shape(), Qt::PointingHandCursor);
}

void WindowTest::goIsEnabledExactlyWhenBothFieldsHoldText() {
    struct Row {
        const char* name;
        QString files;
        QString save;
        bool enabled;
    };
    const Row rows[] = {
        {"both empty", {}, {}, false},
        {"only files", QStringLiteral("a"), {}, false},
        {"only result", {}, QStringLiteral("r"), false},
        {"one character each", QStringLiteral("a"), QStringLiteral("r"), true},
        {"a blank each", QStringLiteral(" "), QStringLiteral(" "), true},
    };
    for (const Row& row : rows) {
        ScriptedDialogs dialogs;
        TfrmMain window(dialogs);
        showWindow(window);
        QVERIFY2(!btGo(window)->isEnabled(), row.name);
        QTest::keyClicks(edFiles(window), row.files);
        QTest::keyClicks(edSave(window), row.save);
        QVERIFY2(btGo(window)->isEnabled() == row.enabled, row.name);
    }

    ScriptedDialogs dialogs;
    TfrmMain window(dialogs);
    showWindow(window);
    QTest::keyClicks(edFiles(window), QStringLiteral("a"));
    QTest::keyClicks(edSave(window), QStringLiteral("r"));
    QVERIFY(btGo(window)->isEnabled());
    QTest::keyClick(edFiles(window), Qt::Key_Backspace);
    QVERIFY(!btGo(window)->isEnabled());
    QTest::keyClicks(edFiles(window), QStringLiteral("b"));
    QVERIFY(btGo(window)->isEnabled());
    edSave(window)->clear();  // an assignment by the program counts as well
    QVERIFY(!btGo(window)->isEnabled());
}

void WindowTest::dialogsAreSetUpAndCancellingChangesNothing() {
    ScriptedDialogs dialogs;
    TfrmMain window(dialogs);
    showWindow(window);

    dialogs.openAnswers = {QStringList{QStringLiteral("/d/a.txt"), QStringLiteral("/d/b.csv")},
                           std::nullopt};
    click(btOpen(window));
    QCOMPARE(edFiles(window)->text(), QStringLiteral("/d/a.txt\r\n/d/b.csv\r\n"));
    click(btOpen(window));  // cancelled
    QCOMPARE(edFiles(window)->text(), QStringLiteral("/d/a.txt\r\n/d/b.csv\r\n"));
    QCOMPARE(dialogs.openRequests.size(), 2U);
    QCOMPARE(dialogs.openRequests[0].nameFilters,
             QStringList({QStringLiteral("Text Files (*.txt)"), QStringLiteral("CSV Files (*.csv)"),
                          QStringLiteral("All Files (*)")}));
    // The dialog keeps its last confirmed choice, also across a cancel.
    QCOMPARE(dialogs.openRequests[1].files,
             QStringList({QStringLiteral("/d/a.txt"), QStringLiteral("/d/b.csv")}));

    dialogs.saveAnswers = {QStringLiteral("/d/result.txt"), std::nullopt};
    click(btSave(window));
    QCOMPARE(edSave(window)->text(), QStringLiteral("/d/result.txt"));
    click(btSave(window));  // cancelled
    QCOMPARE(edSave(window)->text(), QStringLiteral("/d/result.txt"));
    QCOMPARE(dialogs.saveRequests.size(), 2U);
    for (const SaveFileDialog& request : dialogs.saveRequests) {
        QCOMPARE(request.nameFilters, QStringList({QStringLiteral("Text Files (*.txt)"),
                                                   QStringLiteral("All Files (*)")}));
        QCOMPARE(request.defaultSuffix, QStringLiteral("txt"));
        QCOMPARE(request.initialDir, QCoreApplication::applicationDirPath());
    }
    QVERIFY(!QCoreApplication::applicationDirPath().endsWith(u'/'));
    QVERIFY(btGo(window)->isEnabled());
    QVERIFY(dialogs.boxes.empty());
}

void WindowTest::wholeRunWritesTheResultAndShowsTheSummary() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString first = writeFile(folder, QStringLiteral("first.txt"),
                                    "to: zed@last.k, cc: [j]@h.k\nmail:j.d@h-x.k,\r\nabuse@spam.k");
    const QString second = writeFile(folder, QStringLiteral("second.csv"),
                                     QByteArray("ZED@LAST.K;a+b@c.k;j\xE9@h.k;x@@y;user@example.gov\n"));
    const QString result = folder.filePath(QStringLiteral("result.txt"));
    ScriptedDialogs dialogs;
    TfrmMain window(dialogs);
    showWindow(window);

    prepareRun(window, dialogs, {first, second}, result);
    click(btGo(window));

    QCOMPARE(readFile(result), QByteArray("[j]@h.k\r\nb@c.k\r\nj.d@h-x.k\r\nzed@last.k\r\n"));
    QCOMPARE(describe(dialogs.boxes), describe({summaryBox(savedSummary(4, result))}));
    QCOMPARE(laCurrentFile(window)->text(), second);
    QCOMPARE(laEmailsNo(window)->text(), QStringLiteral("4"));
    QCOMPARE(laEmailsNo(window)->width(), laEmailsNo(window)->sizeHint().width());
    QCOMPARE(btGo(window)->text(), QStringLiteral("Go"));
    QVERIFY(btGo(window)->isEnabled());
    QVERIFY(!pbProgress(window)->isVisible());

    // Go again for the same files; the labels are overwritten as the run goes.
    QFile::remove(result);
    click(btGo(window));
    QCOMPARE(readFile(result), QByteArray("[j]@h.k\r\nb@c.k\r\nj.d@h-x.k\r\nzed@last.k\r\n"));
    QCOMPARE(dialogs.boxes.size(), 2U);
}

void WindowTest::runReadsTheFilesOfTheLastConfirmedChoiceOnly() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString chosen = writeFile(folder, QStringLiteral("chosen.txt"), "me@chosen.k");
    const QString typed = writeFile(folder, QStringLiteral("typed.txt"), "me@typed.k");
    const QString result = writeFile(folder, QStringLiteral("result.txt"), "old\r\n");
    ScriptedDialogs dialogs;
    TfrmMain window(dialogs);
    showWindow(window);

    // A name typed into edFiles is not a choice: the run has no files.
    QTest::keyClicks(edFiles(window), typed);
    retype(edSave(window), result);
    click(btGo(window));
    QCOMPARE(readFile(result), QByteArray("old\r\n"));
    QVERIFY(dialogs.boxes.empty());
    QCOMPARE(laCurrentFile(window)->text(), QString());

    dialogs.openAnswers = {QStringList{chosen}, std::nullopt};
    click(btOpen(window));
    click(btOpen(window));  // cancelled: the choice stays
    retype(edFiles(window), typed);
    click(btGo(window));
    QCOMPARE(readFile(result), QByteArray("me@chosen.k\r\n"));
    QCOMPARE(describe(dialogs.boxes), describe({summaryBox(savedSummary(1, result))}));
}

void WindowTest::failureShowsTheErrorBoxAndTheWindowStaysUsable() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString good = writeFile(folder, QStringLiteral("good.txt"), "a@b.k c@d.k");
    const QString missing = folder.filePath(QStringLiteral("missing.txt"));
    const QString result = writeFile(folder, QStringLiteral("result.txt"), "old\r\n");
    const QString noFolder = folder.filePath(QStringLiteral("no-such-folder/result.txt"));

    struct Row {
        const char* name;
        QStringList files;
        QString resultName;
        QString message;
    };
    const Row rows[] = {
        {"a chosen file is missing", {good, missing, good}, result,
         QStringLiteral("File \"") + missing + QStringLiteral("\" does not exists.")},
        {"a chosen name is a folder", {good, folder.path()}, result,
         QStringLiteral("File \"") + folder.path() + QStringLiteral("\" does not exists.")},
        {"the result file cannot be created", {good}, noFolder,
         QStringLiteral("Cannot create file \"") + noFolder +
             QStringLiteral("\". No such file or directory.")},
    };
    for (const Row& row : rows) {
        ScriptedDialogs dialogs;
        TfrmMain window(dialogs);
        showWindow(window);
        prepareRun(window, dialogs, row.files, row.resultName);
        click(btGo(window));

        QVERIFY2(describe(dialogs.boxes) == describe({errorBox(row.message)}),
                 qPrintable(QStringLiteral("%1:\n%2").arg(QString::fromLatin1(row.name),
                                                          describe(dialogs.boxes))));
        QVERIFY2(readFile(result) == "old\r\n", row.name);
        QVERIFY2(!QFile::exists(noFolder), row.name);
        QVERIFY2(btGo(window)->text() == QStringLiteral("Go"), row.name);
        QVERIFY2(!pbProgress(window)->isVisible(), row.name);

        // Usable afterwards: a good run goes through.
        prepareRun(window, dialogs, {good}, result);
        click(btGo(window));
        QVERIFY2(readFile(result) == "a@b.k\r\nc@d.k\r\n", row.name);
        QVERIFY2(dialogs.boxes.size() == 2 && dialogs.boxes[1] == summaryBox(savedSummary(2, result)),
                 row.name);
        QVERIFY(QFile::remove(result));
        writeFile(folder, QStringLiteral("result.txt"), "old\r\n");
    }
}

void WindowTest::stopKeepsWhatWasFound() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString first = writeFile(folder, QStringLiteral("1.txt"), "b@y.k a@x.k");
    const QString second = writeFile(folder, QStringLiteral("2.txt"), "c@z.k");
    const QString third = writeFile(folder, QStringLiteral("3.txt"), "d@w.k");
    const QString result = folder.filePath(QStringLiteral("result.txt"));
    ScriptedDialogs dialogs;
    HookedWindow window(dialogs);
    showWindow(window);
    prepareRun(window, dialogs, {first, second, third}, result);

    QString captionWhenStopped;
    window.onFileShown = [&](const QString& fileName) {
        if (fileName != second) return;
        captionWhenStopped = btGo(window)->text();
        click(btGo(window));
    };
    click(btGo(window));

    QCOMPARE(captionWhenStopped, QStringLiteral("Stop"));
    QCOMPARE(readFile(result), QByteArray("a@x.k\r\nb@y.k\r\n"));
    QCOMPARE(describe(dialogs.boxes),
             describe({summaryBox(savedSummary(2, result) + kStoppedSentence)}));
    QCOMPARE(btGo(window)->text(), QStringLiteral("Go"));

    // Go again: the stop belonged to the earlier run.
    window.onFileShown = nullptr;
    click(btGo(window));
    QCOMPARE(readFile(result), QByteArray("a@x.k\r\nb@y.k\r\nc@z.k\r\nd@w.k\r\n"));
    QCOMPARE(dialogs.boxes.back(), summaryBox(savedSummary(4, result)));

    // Stopped before anything was found: nothing is written, the stop is told.
    QVERIFY(QFile::remove(result));
    window.onFileShown = [&](const QString&) { click(btGo(window)); };
    click(btGo(window));
    QVERIFY(!QFile::exists(result));
    QCOMPARE(dialogs.boxes.back(),
             summaryBox(QStringLiteral("The run was stopped before all files were read.")));
}

void WindowTest::windowStaysUsableDuringARun() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString first = writeFile(folder, QStringLiteral("1.txt"), "a@x.k");
    const QString second = writeFile(folder, QStringLiteral("2.txt"), "b@y.k");
    const QString later = writeFile(folder, QStringLiteral("later.txt"), "c@z.k");
    const QString planned = folder.filePath(QStringLiteral("planned.txt"));
    const QString moved = folder.filePath(QStringLiteral("moved.txt"));
    ScriptedDialogs dialogs;
    HookedWindow window(dialogs);
    showWindow(window);
    prepareRun(window, dialogs, {first, second}, planned);

    bool progressShown = false;
    bool goEnabledWithoutFiles = false;
    window.onFileShown = [&](const QString& fileName) {
        if (fileName != first) return;
        progressShown = pbProgress(window)->isVisible();
        edFiles(window)->clear();
        goEnabledWithoutFiles = btGo(window)->isEnabled();
        retype(edSave(window), moved);
        dialogs.openAnswers.push_back(QStringList{later});
        click(btOpen(window));
    };
    click(btGo(window));

    QVERIFY(progressShown);
    QVERIFY(goEnabledWithoutFiles);
    // The result name is read when the run ends; the new choice waits for the next run.
    QVERIFY(!QFile::exists(planned));
    QCOMPARE(readFile(moved), QByteArray("a@x.k\r\nb@y.k\r\n"));
    QCOMPARE(describe(dialogs.boxes), describe({summaryBox(savedSummary(2, moved))}));
    QCOMPARE(pbProgress(window)->value(), pbProgress(window)->maximum());
    QVERIFY(!pbProgress(window)->isVisible());

    window.onFileShown = nullptr;
    QCOMPARE(edFiles(window)->text(), later + QStringLiteral("\r\n"));
    QVERIFY(btGo(window)->isEnabled());
    click(btGo(window));
    QCOMPARE(readFile(moved), QByteArray("c@z.k\r\n"));

    // After a run that ends with an empty edFiles, Go follows the fields again.
    window.onFileShown = [&](const QString&) { edFiles(window)->clear(); };
    click(btGo(window));
    QVERIFY(!btGo(window)->isEnabled());
    QCOMPARE(btGo(window)->text(), QStringLiteral("Go"));
}

void WindowTest::closingDuringARunLetsItFinish() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString first = writeFile(folder, QStringLiteral("1.txt"), "a@x.k");
    const QString second = writeFile(folder, QStringLiteral("2.txt"), "b@y.k");
    const QString result = folder.filePath(QStringLiteral("result.txt"));
    ScriptedDialogs dialogs;
    HookedWindow window(dialogs);
    showWindow(window);
    prepareRun(window, dialogs, {first, second}, result);

    bool closeRefused = false;
    bool stillShown = false;
    window.onFileShown = [&](const QString& fileName) {
        if (fileName != first) return;
        closeRefused = !window.close();
        stillShown = window.isVisible();
    };
    // Go is pressed from the program's own event loop, which must then end by
    // itself once the run has returned; the guard only keeps a fault from hanging.
    bool runReturned = false;
    QTimer::singleShot(0, &window, [&] {
        click(btGo(window));
        runReturned = true;
    });
    QTimer::singleShot(20000, &window, [] { QCoreApplication::exit(99); });
    const int exitCode = QApplication::exec();

    QCOMPARE(exitCode, 0);
    QVERIFY(runReturned);
    QVERIFY(closeRefused);
    QVERIFY(stillShown);
    QCOMPARE(readFile(result), QByteArray("a@x.k\r\nb@y.k\r\n"));
    // The summary is shown while the window is still up; then it closes.
    QCOMPARE(describe(dialogs.boxes), describe({summaryBox(savedSummary(2, result))}));
    QVERIFY(!window.isVisible());

    // Without a run the window closes at once.
    ScriptedDialogs idleDialogs;
    TfrmMain idle(idleDialogs);
    showWindow(idle);
    QVERIFY(idle.close());
    QVERIFY(!idle.isVisible());
}

void WindowTest::exclusionLinesAreReadAsEdited() {
    const QString longRun(200, u'z');
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString input = writeFile(
        folder, QStringLiteral("in.txt"),
        (QStringLiteral("abuse@x.k info@SPAM.k user@a.gov j@h.k me@keep.k ") + longRun +
         QStringLiteral("@h.k"))
            .toLatin1());
    const QString result = folder.filePath(QStringLiteral("result.txt"));
    const QByteArray everything =
        QStringLiteral("abuse@x.k\r\ninfo@SPAM.k\r\nj@h.k\r\nme@keep.k\r\nuser@a.gov\r\n%1@h.k\r\n")
            .arg(longRun)
            .toLatin1();

    struct Row {
        const char* name;
        QString memo;
        QByteArray expected;
    };
    const Row rows[] = {
        {"the designed lines", kDefaultExclusions,
         QStringLiteral("j@h.k\r\nme@keep.k\r\n%1@h.k\r\n").arg(longRun).toLatin1()},
        {"one fragment, letter case ignored", QStringLiteral("KEEP"),
         QStringLiteral("abuse@x.k\r\ninfo@SPAM.k\r\nj@h.k\r\nuser@a.gov\r\n%1@h.k\r\n")
             .arg(longRun)
             .toLatin1()},
        {"nothing typed", QString(), everything},
        {"empty lines and a leading blank exclude nothing", QStringLiteral("\n\n spam\n"), everything},
        // Wider than the memo, so it wraps on screen: it stays one fragment,
        // and its wrapped pieces, which occur in the long address, do not count.
        {"a long line is one fragment", longRun + QStringLiteral("Q"), everything},
        {"the last line without a line break", QStringLiteral("nothing\nh.k"),
         QByteArray("abuse@x.k\r\ninfo@SPAM.k\r\nme@keep.k\r\nuser@a.gov\r\n")},
    };
    ScriptedDialogs dialogs;
    TfrmMain window(dialogs);
    showWindow(window);
    prepareRun(window, dialogs, {input}, result);
    for (const Row& row : rows) {
        retypeMemo(memExclude(window), row.memo);
        QVERIFY2(memExclude(window)->toPlainText() == row.memo, row.name);
        QFile::remove(result);
        click(btGo(window));
        QVERIFY2(readFile(result) == row.expected,
                 qPrintable(QStringLiteral("%1:\n%2").arg(QString::fromLatin1(row.name),
                                                          QString::fromLatin1(readFile(result)))));
    }
}

void WindowTest::exclusionChangeDuringARunAppliesToLaterMatches() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString first = writeFile(folder, QStringLiteral("1.txt"), "me@keep.k abuse@x.k");
    const QString second = writeFile(folder, QStringLiteral("2.txt"), "you@keep.k abuse@y.k");
    const QString result = folder.filePath(QStringLiteral("result.txt"));
    ScriptedDialogs dialogs;
    HookedWindow window(dialogs);
    showWindow(window);
    prepareRun(window, dialogs, {first, second}, result);

    window.onFileShown = [&](const QString& fileName) {
        if (fileName == second) retypeMemo(memExclude(window), QStringLiteral("keep"));
    };
    click(btGo(window));

    QCOMPARE(readFile(result), QByteArray("abuse@y.k\r\nme@keep.k\r\n"));
}

void WindowTest::donationPictureOpensTheDonationPage() {
    ScriptedDialogs dialogs;
    TfrmMain window(dialogs);
    showWindow(window);

    click(control<QLabel>(window, "Image1"));

    QCOMPARE(dialogs.openedAddresses,
             std::vector<QString>({QStringLiteral(
                 "https://www.paypal.com/cgi-bin/webscr?cmd=_donations&business=donations@vantrel.org"
                 "&lc=AU&currency_code=AUD&bn=PP%2dDonationsBF%3abtn_donateCC_LG%2egif%3aNonHosted")}));
    QVERIFY(dialogs.boxes.empty());
}

void WindowTest::applicationTitleFollowsTheExecutableName() {
    struct Row {
        QString path;
        QString title;
    };
    const Row rows[] = {
        {QStringLiteral("C:/Programs/MyProg.exe"), QStringLiteral("Myprog")},
        {QStringLiteral("/usr/bin/vantrel"), QStringLiteral("vantrel")},
        {QStringLiteral("/opt/VANTREL.tar.gz"), QStringLiteral("Vantrel")},
        {QStringLiteral("/opt/ÉCOLE.bin"), QStringLiteral("École")},
        {QStringLiteral("/opt/.hidden"), QString()},
        {QStringLiteral("x"), QStringLiteral("x")},
    };
    for (const Row& row : rows) QCOMPARE(ApplicationTitle(row.path), row.title);
}


void WindowTest::enterStartsARunAndEscapeStopsIt() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString first = writeFile(folder, QStringLiteral("1.txt"), "a@x.k");
    const QString second = writeFile(folder, QStringLiteral("2.txt"), "b@y.k");
    const QString result = folder.filePath(QStringLiteral("result.txt"));
    ScriptedDialogs dialogs;
    HookedWindow window(dialogs);
    showWindow(window);

    // Enter with Go disabled does nothing.
    QTest::keyClick(edFiles(window), Qt::Key_Return);
    QVERIFY(dialogs.boxes.empty());

    prepareRun(window, dialogs, {first, second}, result);
    QVERIFY(btGo(window)->isDefault());
    QTest::keyClick(edSave(window), Qt::Key_Return);
    QCOMPARE(readFile(result), QByteArray("a@x.k\r\nb@y.k\r\n"));
    QCOMPARE(dialogs.boxes.back(), summaryBox(savedSummary(2, result)));

    // Escape while the second file is being read, with the focus in the memo.
    window.onFileShown = [&](const QString& fileName) {
        if (fileName == second) QTest::keyClick(memExclude(window), Qt::Key_Escape);
    };
    QVERIFY(QFile::remove(result));
    QTest::keyClick(edFiles(window), Qt::Key_Enter);
    QCOMPARE(readFile(result), QByteArray("a@x.k\r\n"));
    QCOMPARE(dialogs.boxes.back(), summaryBox(savedSummary(1, result) + kStoppedSentence));

    // Escape with no run going on changes nothing.
    window.onFileShown = nullptr;
    QTest::keyClick(edFiles(window), Qt::Key_Escape);
    QCOMPARE(dialogs.boxes.size(), 2U);
    QCOMPARE(btGo(window)->text(), QStringLiteral("Go"));
}

void WindowTest::labelsLeadToTheirFieldsAndControlsSayWhatTheyAre() {
    ScriptedDialogs dialogs;
    TfrmMain window(dialogs);
    showWindow(window);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    const struct {
        const char* label;
        const char* field;
        Qt::Key mnemonic;
    } buddies[] = {
        {"laFileToLookIn", "edFiles", Qt::Key_F},
        {"Label6", "edSave", Qt::Key_S},
        {"Label2", "memExclude", Qt::Key_E},
    };
    for (const auto& row : buddies) {
        QWidget* field = control<QWidget>(window, row.field);
        QVERIFY2(control<QLabel>(window, row.label)->buddy() == field, row.label);
        btGo(window)->setFocus();  // anywhere else
        QTest::keyClick(&window, row.mnemonic, Qt::AltModifier);
        QVERIFY2(QApplication::focusWidget() == field, row.field);
    }

    const struct {
        const char* control;
        QString name;
    } named[] = {
        {"laCurrentFile", QStringLiteral("Current file")},
        {"laEmailsNo", QStringLiteral("Number of emails")},
        {"Image1", QStringLiteral("Donate to Vantrel through PayPal")},
        {"btOpen", QStringLiteral("Choose the files to look in")},
        {"btSave", QStringLiteral("Choose the file to save the result in")},
    };
    for (const auto& row : named) {
        QAccessibleInterface* accessible =
            QAccessible::queryAccessibleInterface(control<QWidget>(window, row.control));
        QVERIFY2(accessible, row.control);
        QVERIFY2(accessible->text(QAccessible::Name) == row.name, row.control);
    }
}

void WindowTest::namesFromOutsideBecomeTheChosenFiles() {
    QTemporaryDir outside;
    QTemporaryDir folder;
    QVERIFY(outside.isValid() && folder.isValid());
    writeFile(outside, QStringLiteral("elsewhere.txt"), "out@side.k");
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("drop/sub")));
    const QString single = writeFile(folder, QStringLiteral("single.txt"), "s@x.k");
    const QString top = writeFile(folder, QStringLiteral("drop/b.txt"), "b@x.k");
    const QString nested = writeFile(folder, QStringLiteral("drop/sub/a.csv"), "a@x.k");
    QVERIFY(QFile::link(outside.filePath(QStringLiteral("elsewhere.txt")),
                        folder.filePath(QStringLiteral("drop/link.txt"))));
    const QString result = folder.filePath(QStringLiteral("result.txt"));
    const QString expectedText = single + QStringLiteral("\r\n") + top + QStringLiteral("\r\n") +
                                 nested + QStringLiteral("\r\n");

    const struct {
        const char* name;
        std::function<void(TfrmMain&)> handIn;
    } ways[] = {
        {"command line",
         [&](TfrmMain& window) { window.chooseFromOutside({single, folder.filePath(QStringLiteral("drop"))}); }},
        {"drop onto the window",
         [&](TfrmMain& window) { dropFiles(&window, {single, folder.filePath(QStringLiteral("drop"))}); }},
        {"drop onto a field",
         [&](TfrmMain& window) {
             dropFiles(memExclude(window)->viewport(), {single, folder.filePath(QStringLiteral("drop"))});
         }},
    };
    for (const auto& way : ways) {
        ScriptedDialogs dialogs;
        TfrmMain window(dialogs);
        showWindow(window);
        way.handIn(window);
        QVERIFY2(edFiles(window)->text() == expectedText, way.name);
        QVERIFY2(memExclude(window)->toPlainText() == kDefaultExclusions, way.name);
        retype(edSave(window), result);
        click(btGo(window));
        QVERIFY2(readFile(result) == QByteArray("a@x.k\r\nb@x.k\r\ns@x.k\r\n"), way.name);
        QVERIFY2(laCurrentFile(window)->text() == nested, way.name);
        QVERIFY(QFile::remove(result));
    }
}

void WindowTest::dropDuringARunChangesOnlyTheNextRun() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString first = writeFile(folder, QStringLiteral("1.txt"), "a@x.k");
    const QString second = writeFile(folder, QStringLiteral("2.txt"), "b@y.k");
    const QString dropped = writeFile(folder, QStringLiteral("3.txt"), "c@z.k");
    const QString result = folder.filePath(QStringLiteral("result.txt"));
    ScriptedDialogs dialogs;
    HookedWindow window(dialogs);
    showWindow(window);
    prepareRun(window, dialogs, {first, second}, result);

    window.onFileShown = [&](const QString& fileName) {
        if (fileName == first) dropFiles(&window, {dropped});
    };
    click(btGo(window));
    QCOMPARE(readFile(result), QByteArray("a@x.k\r\nb@y.k\r\n"));
    QCOMPARE(edFiles(window)->text(), dropped + QStringLiteral("\r\n"));

    window.onFileShown = nullptr;
    click(btGo(window));
    QCOMPARE(readFile(result), QByteArray("c@z.k\r\n"));
}

QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
