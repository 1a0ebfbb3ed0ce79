// Drives the real window through its widgets, with the dialogs answered by
// ScriptedDialogs, under the offscreen platform.
#include "ApplicationTitle.h"
#include "RunDetailsDialog.h"
#include "RunDetailsModel.h"
#include "FailureMessage.h"
#include "DonationPage.h"
#include "match/ExclusionList.h"
#include "TestFiles.h"
#include "QtDialogService.h"
#include "SaveDialogFolder.h"
#include "ScriptedDialogs.h"
#include "Unit1.h"
#include "WindowFixture.h"
#include "WindowTranslation.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTableView>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>


// Each private slot is a test function that Qt Test runs in declaration order. initTestCase and
// cleanup are the framework's set-up hook and its after-each-test hook. A slot whose name ends in
// _data fills the row table for the slot of the same name, which then runs once per row.
class WindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void opensAsDesigned();
    void goIsEnabledExactlyWhenBothFieldsHoldText();
    void dialogsAreSetUpAndCancellingChangesNothing();
    void saveDialogStartsInAFolderTheUserMayWrite_data();
    void saveDialogStartsInAFolderTheUserMayWrite();
    void wholeRunWritesTheResultAndShowsTheSummary();
    void runReadsTheNamesTheFieldShows_data();
    void runReadsTheNamesTheFieldShows();
    void countStartsAtZeroWithEveryRun();
    void runShowsItsStateAtEachStep_data();
    void runShowsItsStateAtEachStep();
    void savingLeavesNothingToPress();
    void currentFileShowsItsNamePlainlyWithinTheWindow_data();
    void currentFileShowsItsNamePlainlyWithinTheWindow();
    void messageBoxesShowTheirTextPlainly_data();
    void messageBoxesShowTheirTextPlainly();
    void failureShowsTheErrorBoxAndTheWindowStaysUsable();
    void stopKeepsWhatWasFound();
    void windowStaysUsableDuringARun();
    void closingDuringARunLetsItFinish();
    void exclusionLinesAreReadAsEdited();
    void exclusionChangeDuringARunAppliesToLaterMatches();
    void donationPictureFollowsTheAccount_data();
    void donationPictureFollowsTheAccount();
    void donationAccountIsTheBuildSetting();
    void applicationTitleFollowsTheExecutableName();
    void enterStartsARunAndEscapeStopsIt();
    void labelsLeadToTheirFieldsAndControlsSayWhatTheyAre();
    void namesFromOutsideBecomeTheChosenFiles();
    void dropDuringARunChangesOnlyTheNextRun();
    void realDomainsAndTheDetailsOfTheLastRun();
    void everyEngineFailureIsSaidInGerman();
    void closeDuringARunSaysSoAndASecondCloseAsksToStop();
    void stopReachesTheListingAtOnce();
    void detailsAreATableOverAModelOfAnySize();
    void noOpenerSaysWhereTheResultIs();
    void resultCheckAtGoRefusesWhatTheWriterCannotDo();
    void aFileDroppedOnTheResultFieldNamesTheResult();
    void escapeClosesTheSummary();
    void summaryWaitsForAnOpenFileDialog();
    void saveDialogsStartAtTheResult();
    void countsAreGroupedAsTheLocaleGroupsThem();
    void aSpilledResultIsKeptUntilItIsSavedElsewhere();
    void reportsWaitingForABusyWindowAreMerged();
    void resultIsCheckedBeforeAnythingIsRead();
    void resultNameIsResolvedAndShownInFull();
    void actionsDuringARunNeitherPauseNorChangeIt();
    void resultFailingAtSaveIsKeptUntilTheUserLetsItGo();
    void summaryLeadsToTheResult();
    void filesFieldCountsASeveralFileChoice();
    void smallerControlsServeTheKeyboardAndLongText();
    void theLocaleChoosesTheLanguage();
    void listingAFolderShowsHowManyFilesItHolds();

private:
    // The process environment as NAME=value strings, taken once before the first test. cleanup
    // compares against it after every test, so a test that sets HOME or XDG_CONFIG_HOME must have
    // undone that by the time it returns, or it fails.
    QStringList FEnvironment;
    // The working folder at start, checked the same way. Tests that move it through
    // ScopedWorkingFolder rely on that object going out of scope before cleanup runs.
    QString FWorkingFolder;
};

void WindowTest::initTestCase() {
    FEnvironment = QProcessEnvironment::systemEnvironment().toStringList();
    FWorkingFolder = QDir::currentPath();
}

// Qt Test calls this after every test function and after each row of a data-driven one. A leak is
// therefore charged to the test that caused it, not to a later one.
void WindowTest::cleanup() {
    // Every test leaves the process as it found it.
    QCOMPARE(QProcessEnvironment::systemEnvironment().toStringList(), FEnvironment);
    QCOMPARE(QDir::currentPath(), FWorkingFolder);
}

// Pins the window as it is first shown: title, fixed size, place on screen, font, each control's
// geometry and text, the column of values, starting states, the Tab order and the donation
// picture. A layout change has to update these tables together.
void WindowTest::opensAsDesigned() {
    ScriptedDialogs dialogs;
    TfrmMain window(dialogs);
    showWindow(window);

    QCOMPARE(window.objectName(), QStringLiteral("frmMain"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Vantrel v1.0 - by the Vantrel developers"));
    // Size, minimum and maximum are all 429 by 427 and the maximise hint is off, so neither the
    // user nor the platform can resize the window.
    QCOMPARE(window.size(), QSize(429, 427));
    QCOMPARE(window.minimumSize(), QSize(429, 427));
    QCOMPARE(window.maximumSize(), QSize(429, 427));
    QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    // The available geometry leaves out areas taken by panels. With an area centre of (640, 400),
    // a window centre of (641, 398) gives an offset of (1, -2) and still passes. An offset of 3 on
    // either axis fails and prints both numbers.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Centred; the platform may shift the client area by a pixel or two of frame.
    const QPoint offCentre = window.geometry().center() - area.center();
    QVERIFY2(qAbs(offCentre.x()) <= 2 && qAbs(offCentre.y()) <= 2,
             qPrintable(QStringLiteral("%1, %2").arg(offCentre.x()).arg(offCentre.y())));
    QCOMPARE(window.font().pointSize(), 8);

    // Each row names a control by object name and gives its geometry inside the window and its
    // text. An empty text is expected for the two empty fields and for Image1, which none of the
    // three casts in the loop below reads.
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
        {"memExclude", {27, 176, 337, 70}, kDefaultExclusions},
        {"cbPlausible", {27, 251, 337, 19}, QStringLiteral("Only addresses with a &real domain")},
        {"btGo", {87, 279, 249, 25}, QStringLiteral("Go")},
        {"btDetails", {321, 117, 83, 21}, QStringLiteral("&Details\u2026")},
        {"Image1", {144, 372, 122, 47}, {}},
    };
    // QCheckBox and QPushButton both pass the QAbstractButton cast, so one branch covers
    // cbPlausible, btGo and the small buttons. qobject_cast gives null for any other class and
    // leaves text empty.
    for (const Placed& row : placed) {
        QWidget* widget = control<QWidget>(window, row.name);
        QVERIFY2(widget->geometry() == row.geometry, row.name);
        QString text;
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) text = edit->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
        if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) text = memo->toPlainText();
        QVERIFY2(text == row.text, row.name);
    }
    // Captions fix only their top-left corner, since a label's width follows its text and font.
    // The last two rows take their x from laCurrentFile itself, so they fix only each value's row
    // and that both values share one column, wherever it lies.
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
        // geometry().right() is the last pixel column the label covers, so it must be smaller than
        // the window width for the whole caption to be on screen.
        QVERIFY2(label->geometry().right() < window.width(), row.name);
    }
    // The values' column may only move right, to clear a wide caption.
    QVERIFY(laCurrentFile(window)->x() >= 128);
    QVERIFY(laCurrentFile(window)->x() >
            control<QLabel>(window, "laEmailsNumber_Label")->geometry().right());

    // The command line's defaults are the form's lines.
    QVERIFY(ExclusionList::linesOf(memExclude(window)->toPlainText().toStdString()) ==
            DefaultExclusionFragments());

    // Go starts disabled because both fields are empty, and btDetails because no run has produced
    // details yet. The hidden bar must fit between Go, whose top of 279 plus its height of 25 ends
    // at 304, and the donation caption at y 340.
    QVERIFY(!btGo(window)->isEnabled());
    QVERIFY(!control<QCheckBox>(window, "cbPlausible")->isChecked());
    QVERIFY(!control<QPushButton>(window, "btDetails")->isEnabled());
    QVERIFY(!pbProgress(window)->isVisible());
    QVERIFY(pbProgress(window)->geometry().top() >= 304);
    QVERIFY(pbProgress(window)->geometry().bottom() < 340);
    QCOMPARE(QApplication::focusWidget(), edFiles(window));

    // Tab walks the controls in their order (Go takes focus once enabled).
    edFiles(window)->setText(QStringLiteral("a"));
    edSave(window)->setText(QStringLiteral("r"));
    // Each Tab press goes to whichever widget holds the focus at that moment. The list ends at
    // edFiles, so it also proves the chain wraps round after the picture, which therefore takes
    // focus like a control.
    for (const char* next : {"btOpen", "edSave", "btSave", "memExclude", "cbPlausible", "btGo", "Image1", "edFiles"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(QApplication::focusWidget() == control<QWidget>(window, next), next);
    }

    // The pixmap's size equals the label's geometry of 122 by 47, so the picture is shown
    // unscaled. It keeps its transparency and shows a pointing hand to mark it as clickable.
    QLabel* picture = control<QLabel>(window, "Image1");
    QCOMPARE(picture->pixmap().size(), QSize(122, 47));
    QVERIFY(picture->pixmap().hasAlphaChannel());
    QCOMPARE(picture->cursor().shape(), Qt::PointingHandCursor);
}

// Each row pairs what is typed with the expected Go state, and then one window is edited. A single
// blank in each field counts as text, so the rule tests for emptiness, not for trimmed content.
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
    // A new window per row keeps text typed for one row out of the next. keyClicks with an empty
    // string types nothing and leaves that field empty.
    for (const Row& row : rows) {
        ScriptedDialogs dialogs;
        TfrmMain window(dialogs);
        showWindow(window);
        QVERIFY2(!btGo(window)->isEnabled(), row.name);
        QTest::keyClicks(edFiles(window), row.files);
        QTest::keyClicks(edSave(window), row.save);
        QVERIFY2(btGo(window)->isEnabled() == row.enabled, row.name);
    }

    // Go must follow every change, not only the first. Deleting the only character disables it,
    // typing again enables it, and clear() called from code disables it without any key event.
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

// ScriptedDialogs answers each dialog from its queue in order, std::nullopt standing for a cancel,
// and records each request. The test therefore checks both what the window asked for and what it
// did with the answer.
void WindowTest::dialogsAreSetUpAndCancellingChangesNothing() {
    ScriptedDialogs dialogs;
    TfrmMain window(dialogs);
    showWindow(window);

    dialogs.openAnswers = {QStringList{QStringLiteral("/d/a.txt"), QStringLiteral("/d/b.csv")},
                           std::nullopt};
    click(btOpen(window));
    // Several chosen files are shown each in double quotes with one blank between them: two paths
    // give "\"/d/a.txt\" \"/d/b.csv\"".
    QCOMPARE(edFiles(window)->text(), QStringLiteral("\"/d/a.txt\" \"/d/b.csv\""));
    click(btOpen(window));  // cancelled
    QCOMPARE(edFiles(window)->text(), QStringLiteral("\"/d/a.txt\" \"/d/b.csv\""));
    // Two clicks make two requests, because a cancelled dialog is still a request. The comparisons
    // use 2U because the recorded containers' size() is unsigned.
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
    // Both requests, the answered one and the cancelled one, carry the same filters, the txt
    // default suffix and the program's own folder as their starting folder.
    for (const SaveFileDialog& request : dialogs.saveRequests) {
        QCOMPARE(request.nameFilters, QStringList({QStringLiteral("Text Files (*.txt)"),
                                                   QStringLiteral("All Files (*)")}));
        QCOMPARE(request.defaultSuffix, QStringLiteral("txt"));
        QCOMPARE(request.initialDir, QCoreApplication::applicationDirPath());
    }
    // The folder the requests are compared with has no trailing slash, so the window must pass it
    // in exactly that form, without a separator appended.
    QVERIFY(!QCoreApplication::applicationDirPath().endsWith(u'/'));
    // Dialogs filled both fields, which enables Go just as typing does. Neither a choice nor a
    // cancel showed a message box.
    QVERIFY(btGo(window)->isEnabled());
    QVERIFY(dialogs.boxes.empty());
}

// Four rows, each naming a folder relative to a fresh temporary root. Together they fix the order
// of preference: the program's folder if the user may write there, else home/Documents, else home
// itself.
void WindowTest::saveDialogStartsInAFolderTheUserMayWrite_data() {
    QTest::addColumn<QString>("program");  // the program's folder, below the test's folder
    QTest::addColumn<bool>("readOnly");    // made, then its write bits taken away
    QTest::addColumn<bool>("documents");   // whether home/Documents exists
    QTest::addColumn<QString>("expected");

    QTest::newRow("a folder the user may write")
        << QStringLiteral("built") << false << true << QStringLiteral("built");
    QTest::newRow("a folder the user may not write")
        << QStringLiteral("installed") << true << true << QStringLiteral("home/Documents");
    QTest::newRow("no such folder") << QStringLiteral("gone") << false << true
                                    << QStringLiteral("home/Documents");
    QTest::newRow("no documents folder")
        << QStringLiteral("gone") << false << false << QStringLiteral("home");
}

// The tree is built under a temporary folder and HOME is pointed into it. The result then depends
// only on what this test made, not on the account running the tests.
void WindowTest::saveDialogStartsInAFolderTheUserMayWrite() {
    QFETCH(QString, program);
    QFETCH(bool, readOnly);
    QFETCH(bool, documents);
    QFETCH(QString, expected);
    // Permission bits do not bind root. For root the "installed" folder would stay writable and
    // the row would expect the wrong folder, so it is skipped.
    if (readOnly && geteuid() == 0) QSKIP("root may write in any folder");

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QDir root(folder.path());
    // home, built and installed are always made. The rows naming "gone" point at a folder that is
    // never made, so the function gets a path that does not exist.
    QVERIFY(root.mkpath(QStringLiteral("home")) && root.mkpath(QStringLiteral("built")) &&
            root.mkpath(QStringLiteral("installed")));
    if (documents) QVERIFY(root.mkpath(QStringLiteral("home/Documents")));
    const QString installed = root.filePath(QStringLiteral("installed"));
    // Only the read-only row takes the owner's write bit away. The other rows set the full owner
    // bits, so between rows the folder differs only in what each row is about.
    QVERIFY(QFile::setPermissions(installed, readOnly ? QFile::ReadOwner | QFile::ExeOwner
                                                      : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const ScopedEnvironment home("HOME", QFile::encodeName(root.filePath(QStringLiteral("home"))).constData());
    // XDG_CONFIG_HOME is given nullptr while the test runs. Like HOME, it must be back as it was
    // before cleanup compares the environment.
    const ScopedEnvironment config("XDG_CONFIG_HOME", nullptr);

    QCOMPARE(SaveDialogStartFolder(root.filePath(program)), root.filePath(expected));
    // Gives the owner's write bit back to the installed folder, undoing the read-only row's change
    // before the temporary folder is removed.
    QVERIFY(QFile::setPermissions(installed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// Runs end to end over two files with mixed line ends, brackets, a Latin-1 byte and a doubled @.
// It checks the result file, the single summary box, and the labels and buttons after the run.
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
    go(window);

    QCOMPARE(readFile(result), QByteArray("[j]@h.k\r\nb@c.k\r\nj.d@h-x.k\r\nzed@last.k\r\n"));
    QCOMPARE(describe(dialogs.boxes), describe({summaryBox(savedSummary(4, result))}));
    // The current-file tooltip carries the full name of the last file read, here the second one.
    QCOMPARE(toolTipAsShown(laCurrentFile(window)->toolTip()), second);
    QCOMPARE(laEmailsNo(window)->text(), QStringLiteral("4"));
    // The count label's width equals its size hint, so it is resized to its text after each count
    // and a longer number is never cut.
    QCOMPARE(laEmailsNo(window)->width(), laEmailsNo(window)->sizeHint().width());
    QCOMPARE(btGo(window)->text(), QStringLiteral("Go"));
    QVERIFY(btGo(window)->isEnabled());
    QVERIFY(!pbProgress(window)->isVisible());

    // Go again for the same files; the labels are overwritten as the run goes.
    QFile::remove(result);
    go(window);
    QCOMPARE(readFile(result), QByteArray("[j]@h.k\r\nb@c.k\r\nj.d@h-x.k\r\nzed@last.k\r\n"));
    QCOMPARE(dialogs.boxes.size(), 2U);
}

// Each row builds the files field in up to three steps (dialog, typing, erasing) and then runs.
// inFolder replaces {dir} in any of these strings with the temporary folder.
void WindowTest::runReadsTheNamesTheFieldShows_data() {
    QTest::addColumn<QStringList>("chosen");  // chosen in odFiles first, below the folder
    QTest::addColumn<QString>("typed");       // then typed over edFiles' text unless null
    QTest::addColumn<QString>("erased");      // then erased from its end with Backspace
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<bool>("failed");         // whether the one box shown is the error box
    QTest::addColumn<QString>("boxText");
    // {dir} is the test's folder, which is also the home and working folder.

    const QString saved1 = QStringLiteral("1 email was saved in\r\n{dir}/result.txt");
    QTest::newRow("the dialog's names as it wrote them")
        << QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")} << QString() << QString()
        << QByteArray("a@x.k\r\nb@y.k\r\n") << false
        << QStringLiteral("2 emails were saved in\r\n{dir}/result.txt");
    QTest::newRow("a name typed over the dialog's choice")
        << QStringList{QStringLiteral("a.txt")} << QStringLiteral("{dir}/c.txt") << QString()
        << QByteArray("c@z.k\r\n") << false << saved1;
    QTest::newRow("the dialog's last line erased")
        << QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")} << QString()
        << QStringLiteral(" \"{dir}/b.txt\"") << QByteArray("a@x.k\r\n") << false << saved1;
    QTest::newRow("a name typed without the dialog")
        << QStringList() << QStringLiteral("{dir}/c.txt") << QString() << QByteArray("c@z.k\r\n")
        << false << saved1;
    // An unquoted field is one name, blanks included. " two  blanks .txt" keeps its leading blank
    // and its double blank and still names the file.
    QTest::newRow("blanks belong to the name")
        << QStringList() << QStringLiteral("{dir}/ two  blanks .txt") << QString()
        << QByteArray("s@p.k\r\n") << false << saved1;
    QTest::newRow("~ is the home folder")
        << QStringList() << QStringLiteral("~/c.txt") << QString() << QByteArray("c@z.k\r\n")
        << false << saved1;
    QTest::newRow("a relative name is found in the working folder")
        << QStringList() << QStringLiteral("c.txt") << QString() << QByteArray("c@z.k\r\n") << false
        << saved1;
    // A folder is read recursively, so d.txt in sub and e.csv in sub/deeper both contribute,
    // whatever their suffix.
    QTest::newRow("a typed folder stands for the files below it")
        << QStringList() << QStringLiteral("{dir}/sub") << QString()
        << QByteArray("d@w.k\r\ne@v.k\r\n") << false
        << QStringLiteral("2 emails were saved in\r\n{dir}/result.txt");
    // Three quoted names, the last without its closing quote. That name still counts and its ~ is
    // still expanded. The found addresses come out sorted, not in the order of the files.
    QTest::newRow("several names typed in quotes")
        << QStringList() << QStringLiteral("\"{dir}/c.txt\"  \"{dir}/ two  blanks .txt\" \"~/a.txt")
        << QString() << QByteArray("a@x.k\r\nc@z.k\r\ns@p.k\r\n") << false
        << QStringLiteral("3 emails were saved in\r\n{dir}/result.txt");
    QTest::newRow("one name typed in quotes") << QStringList() << QStringLiteral("\"c.txt\"") << QString()
                                              << QByteArray("c@z.k\r\n") << false << saved1;
    // The typed name replaces the dialog's choice instead of adding to it, and the failure leaves
    // the result's old content in place.
    QTest::newRow("a typed name that does not exist")
        << QStringList{QStringLiteral("a.txt")} << QStringLiteral("{dir}/missing.txt") << QString()
        << QByteArray("old\r\n") << true
        << QStringLiteral("File \"{dir}/missing.txt\" does not exists.");
    QTest::newRow("a missing name after ~ is told in full")
        << QStringList() << QStringLiteral("~/missing.txt") << QString() << QByteArray("old\r\n")
        << true << QStringLiteral("File \"{dir}/missing.txt\" does not exists.");
}

// The folder is made HOME and the working folder for the row, so ~ and relative names resolve to
// the same files as {dir}.
void WindowTest::runReadsTheNamesTheFieldShows() {
    QFETCH(QStringList, chosen);
    QFETCH(QString, typed);
    QFETCH(QString, erased);
    QFETCH(QByteArray, result);
    QFETCH(bool, failed);
    QFETCH(QString, boxText);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString dir = folder.path();
    writeFile(folder, QStringLiteral("a.txt"), "a@x.k");
    writeFile(folder, QStringLiteral("b.txt"), "b@y.k");
    writeFile(folder, QStringLiteral("c.txt"), "c@z.k");
    writeFile(folder, QStringLiteral(" two  blanks .txt"), "s@p.k");
    QVERIFY(QDir(dir).mkpath(QStringLiteral("sub/deeper")));
    writeFile(folder, QStringLiteral("sub/d.txt"), "d@w.k");
    writeFile(folder, QStringLiteral("sub/deeper/e.csv"), "e@v.k");
    const QString resultName = writeFile(folder, QStringLiteral("result.txt"), "old\r\n");
    const ScopedEnvironment home("HOME", QFile::encodeName(dir).constData());
    const ScopedWorkingFolder working(QFile::encodeName(dir).toStdString());

    ScriptedDialogs dialogs;
    TfrmMain window(dialogs);
    showWindow(window);
    // The Open button is clicked only when the row names files. The scripted dialog then returns
    // their full paths.
    if (!chosen.isEmpty()) {
        QStringList paths;
        for (const QString& name : chosen) paths.push_back(folder.filePath(name));
        dialogs.openAnswers.push_back(paths);
        click(btOpen(window));
    }
    // A null typed string leaves the field as the dialog filled it. Every row uses QString() for
    // that, not an empty string.
    if (!typed.isNull()) retype(edFiles(window), inFolder(typed, dir));
    // The field must end with the tail, or the Backspaces would remove something else. The cursor
    // goes to the end, and one Backspace per character erases the tail as a user would.
    if (!erased.isEmpty()) {
        const QString tail = inFolder(erased, dir);
        QVERIFY(edFiles(window)->text().endsWith(tail));
        edFiles(window)->setFocus();
        QTest::keyClick(edFiles(window), Qt::Key_End);
        for (qsizetype i = 0; i < tail.size(); ++i) QTest::keyClick(edFiles(window), Qt::Key_Backspace);
    }
    retype(edSave(window), resultName);
    go(window);

    QCOMPARE(readFile(resultName), result);
    // A failing row expects exactly one error box and any other row exactly one summary, both with
    // {dir} filled in.
    const ShownBox expected =
        failed ? errorBox(inFolder(boxText, dir)) : summaryBox(inFolder(boxText, dir));
    QCOMPARE(describe(dialogs.boxes), describe({expected}));
}

// A second run that finds nothing must show 0 from the moment it starts, not keep the first run's
// 2 until it ends.
void WindowTest::countStartsAtZeroWithEveryRun() {
    WindowFixture f;
    const QTemporaryDir& folder = f.folder;
    ScriptedDialogs& dialogs = f.dialogs;
    HookedWindow& window = f.window;
    const QString found = writeFile(folder, QStringLiteral("found.txt"), "a@x.k b@y.k");
    const QString none = writeFile(folder, QStringLiteral("none.txt"), "no address here");
    const QString result = folder.filePath(QStringLiteral("result.txt"));
    f.choose({found}, result);
    f.go();
    QCOMPARE(laEmailsNo(window)->text(), QStringLiteral("2"));

    QString countAtStart;
    // The hook runs while the window shows the new run's file, before any count for it. The value
    // captured here therefore proves the count was reset at the start of the run.
    window.onFileShown = [&](const QString&) { countAtStart = laEmailsNo(window)->text(); };
    dialogs.openAnswers.push_back(QStringList{none});
    click(btOpen(window));
    f.go();

    QCOMPARE(countAtStart, QStringLiteral("0"));
    QCOMPARE(laEmailsNo(window)->text(), QStringLiteral("0"));
    QCOMPARE(laEmailsNo(window)->width(), laEmailsNo(window)->sizeHint().width());
    // A run that finds nothing says so, and offers no result to open.
    QCOMPARE(describe(dialogs.boxes),
             describe({summaryBox(savedSummary(2, result)), summaryBox(kNothingFound)}));
    // offeredResult records, for each summary, whether opening the result was offered: yes after
    // the first run, no after the run that found nothing.
    QCOMPARE(dialogs.offeredResult, (std::vector<bool>{true, false}));
    // The run that found nothing leaves the earlier result as it was.
    QCOMPARE(readFile(result), QByteArray("a@x.k\r\nb@y.k\r\n"));
}

// Each row gives the expected sequence of "step: state" lines, where state is runState's text for
// the Go button and the bar at that moment.
void WindowTest::runShowsItsStateAtEachStep_data() {
    QTest::addColumn<QStringList>("files");  // below the folder; missing.txt is not made
    QTest::addColumn<int>("stopAtFile");     // stopped when this file is shown; -1: never
    QTest::addColumn<bool>("stopByEscape");  // else by pressing Go, which reads Stop
    QTest::addColumn<QStringList>("steps");

    const QStringList threeFiles{QStringLiteral("1.txt"), QStringLiteral("2.txt"), QStringLiteral("3.txt")};
    const QString running = QStringLiteral("Stop enabled, bar shown");
    const QString saving = QStringLiteral("Saving\u2026 disabled, bar shown");
    const QString idle = QStringLiteral("Go enabled, bar hidden");
    // at joins a step with the state the window was in when it happened, for example "ShowFile
    // 1.txt: Stop enabled, bar shown".
    const auto at = [](const QString& step, const QString& state) { return step + QStringLiteral(": ") + state; };
    // "progress" stands for any run of ShowCount and ShowProgress reports.
    const QStringList firstTwoFiles{at(QStringLiteral("ShowFile 1.txt"), running),
                                    at(QStringLiteral("progress"), running),
                                    at(QStringLiteral("ShowFile 2.txt"), running)};
    const QStringList savedAndTold{at(QStringLiteral("ShowSaving"), saving),
                                   at(QStringLiteral("progress"), saving),
                                   at(QStringLiteral("info box"), idle)};

    QTest::newRow("a whole run")
        << threeFiles << -1 << false
        << (firstTwoFiles + QStringList{at(QStringLiteral("progress"), running),
                                        at(QStringLiteral("ShowFile 3.txt"), running),
                                        at(QStringLiteral("progress"), running)} +
            savedAndTold);
    // Stopping when 2.txt is shown skips that file's progress and all of 3.txt. What was found is
    // still saved, so the saving steps and the summary follow as in a whole run.
    QTest::newRow("Stop pressed at the second file") << threeFiles << 1 << false << (firstTwoFiles + savedAndTold);
    QTest::newRow("Escape pressed at the second file") << threeFiles << 1 << true << (firstTwoFiles + savedAndTold);
    // Every name is checked before the first file is read.
    QTest::newRow("a missing file")
        << QStringList{QStringLiteral("1.txt"), QStringLiteral("missing.txt"), QStringLiteral("3.txt")}
        << -1 << false << QStringList{at(QStringLiteral("error box"), idle)};
}

// The hooks on the window and on the dialogs all feed record. seen is therefore the sequence of
// window states in the order they were reached, compared line by line with the row.
void WindowTest::runShowsItsStateAtEachStep() {
    QFETCH(QStringList, files);
    QFETCH(int, stopAtFile);
    QFETCH(bool, stopByEscape);
    QFETCH(QStringList, steps);

    WindowFixture f;
    const QTemporaryDir& folder = f.folder;
    ScriptedDialogs& dialogs = f.dialogs;
    HookedWindow& window = f.window;
    writeFile(folder, QStringLiteral("1.txt"), "a@x.k");
    writeFile(folder, QStringLiteral("2.txt"), "b@y.k");
    writeFile(folder, QStringLiteral("3.txt"), "c@z.k");
    QStringList paths;
    for (const QString& name : files) paths.push_back(folder.filePath(name));
    f.choose(paths, folder.filePath(QStringLiteral("result.txt")));

    QStringList seen;
    // An entry equal to the one before it is dropped, so any run of reports in one state
    // collapses. ShowCount, ShowProgress and ShowCount while running become a single "progress:
    // Stop enabled, bar shown".
    const auto record = [&](const QString& step) {
        const QString entry = step + QStringLiteral(": ") + runState(window);
        if (seen.isEmpty() || seen.back() != entry) seen.push_back(entry);
    };
    window.onFileShown = [&](const QString& fileName) {
        record(QStringLiteral("ShowFile ") + QFileInfo(fileName).fileName());
        // Stop is pressed from inside the hook, while the window is handling that file's report.
        // The index is into the chosen paths, so 1 means the second file.
        if (paths.indexOf(fileName) != stopAtFile) return;
        if (stopByEscape) {
            // Escape is sent to the memo, where the focus may rest during a run, and must still
            // reach the window's stop.
            QTest::keyClick(memExclude(window), Qt::Key_Escape);
        } else {
            click(btGo(window));
        }
    };
    window.onReport = [&](const QString& report) {
        record(report == QStringLiteral("ShowSaving") ? report : QStringLiteral("progress"));
    };
    // A box is recorded with the state at the moment it appears. "idle" there means the run had
    // ended and Go was back before the box was shown.
    dialogs.onBox = [&](const ShownBox& box) {
        record(box.kind == ShownBox::Info ? QStringLiteral("info box") : QStringLiteral("error box"));
    };
    f.go();

    QCOMPARE(seen.join(u'\n'), steps.join(u'\n'));
}

// While the second file is shown, calls ShowSaving directly to imitate the run's saving step. It
// then tries every key and click that could stop or start a run; none may change the state, and
// the bar must follow only progress reports.
void WindowTest::savingLeavesNothingToPress() {
    WindowFixture f;
    const QTemporaryDir& folder = f.folder;
    ScriptedDialogs& dialogs = f.dialogs;
    HookedWindow& window = f.window;
    const QString first = writeFile(folder, QStringLiteral("1.txt"), "a@x.k");
    const QString second = writeFile(folder, QStringLiteral("2.txt"), "b@y.k");
    const QString result = folder.filePath(QStringLiteral("result.txt"));
    f.choose({first, second}, result);

    QString stateWhenSaving;
    int barWhenSaving = -1;
    QString stateAfterInput;
    int barAfterProgress = -1;
    window.onFileShown = [&](const QString& fileName) {
        if (fileName != second) return;
        // Setting the bar to half first gives the next check its meaning: ShowSaving must restart
        // the bar at 0.
        pbProgress(window)->setValue(pbProgress(window)->maximum() / 2);
        window.ShowSaving();  // as the run does once every file is read
        stateWhenSaving = runState(window);
        barWhenSaving = pbProgress(window)->value();
        // Nothing the user does now stops the run or starts another.
        click(btGo(window));
        QTest::keyClick(memExclude(window), Qt::Key_Escape);
        QTest::keyClick(edSave(window), Qt::Key_Return);
        edFiles(window)->setFocus();
        QTest::keyClick(edFiles(window), Qt::Key_End);
        QTest::keyClicks(edFiles(window), QStringLiteral("x"));
        QTest::keyClick(edFiles(window), Qt::Key_Backspace);
        stateAfterInput = runState(window);
        // ShowProgress(1, 4) puts the bar at a quarter of its maximum by integer division. With a
        // maximum of 1000 that would be 250.
        window.ShowProgress(1, 4);
        barAfterProgress = pbProgress(window)->value();
    };
    f.go();

    const QString saving = QStringLiteral("Saving\u2026 disabled, bar shown");
    QCOMPARE(stateWhenSaving, saving);
    QCOMPARE(barWhenSaving, 0);
    QCOMPARE(stateAfterInput, saving);
    QCOMPARE(barAfterProgress, pbProgress(window)->maximum() / 4);
    QCOMPARE(readFile(result), QByteArray("a@x.k\r\nb@y.k\r\n"));
    QCOMPARE(describe(dialogs.boxes), describe({summaryBox(savedSummary(2, result))}));
    QCOMPARE(runState(window), QStringLiteral("Go enabled, bar hidden"));

    // The next run starts as any other.
    QString stateOfNextRun;
    window.onFileShown = [&](const QString&) { stateOfNextRun = runState(window); };
    f.go();
    QCOMPARE(stateOfNextRun, QStringLiteral("Stop enabled, bar shown"));
    QCOMPARE(dialogs.boxes.size(), 2U);
}

// Names made of markup-like text, each of which must be drawn as plain characters. mustElide marks
// names too wide for the column, which the label has to shorten.
void WindowTest::currentFileShowsItsNamePlainlyWithinTheWindow_data() {
    QTest::addColumn<QString>("name");  // below the folder; {dir} is the folder
    QTest::addColumn<bool>("mustElide");

    // 150 x characters make the path far wider than the column, so those rows must be cut.
    const QString longRun(150, u'x');
    QTest::newRow("an ordinary name") << QStringLiteral("plain.txt") << false;
    QTest::newRow("a bold tag") << QStringLiteral("a<b>c.txt") << false;
    QTest::newRow("an entity") << QStringLiteral("a &lt; b &amp; c.txt") << false;
    // {dir} becomes the folder holding x.png, so a label that read rich text would show the red
    // picture instead of the name.
    QTest::newRow("a picture of the disk") << QStringLiteral("<img src={dir}/x.png>.txt") << false;
    QTest::newRow("a long name") << QStringLiteral("start-") + longRun + QStringLiteral("-end.txt") << true;
    QTest::newRow("a long name with a tag")
        << QStringLiteral("<b>") + longRun + QStringLiteral("<i>.txt") << true;
}

void WindowTest::currentFileShowsItsNamePlainlyWithinTheWindow() {
    QFETCH(QString, name);
    QFETCH(bool, mustElide);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A real 100 by 100 red picture for the img row, so that markup in the name would have
    // something to load.
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(folder.filePath(QStringLiteral("x.png"))));
    const QString relative = inFolder(name, folder.path());
    // A name holding slashes becomes nested folders below the temporary one.
    // QFileInfo(relative).path() is everything before the last slash, and those folders are made
    // before the file is written.
    QVERIFY(QDir(folder.path()).mkpath(QFileInfo(relative).path()));
    const QString path = writeFile(folder, relative, "a@x.k");
    const QString result = folder.filePath(QStringLiteral("result.txt"));
    ScriptedDialogs dialogs;
    TfrmMain window(dialogs);
    showWindow(window);
    prepareRun(window, dialogs, {path}, result);
    go(window);

    QLabel& label = *laCurrentFile(window);
    QVERIFY(drawsItsTextPlainly(label));
    QCOMPARE(toolTipAsShown(label.toolTip()), path);
    // The name keeps to the column that ends with the buttons.
    const int columnEnd = btOpen(window)->geometry().right();
    QVERIFY2(label.geometry().right() <= columnEnd, qPrintable(label.text()));
    const QString ellipsis(u'\u2026');
    // This is the room from the label's left edge to the column end inclusive: with x at 128 and
    // the end at 403, 276 pixels. A name that fits must be shown whole; one that does not must be
    // elided.
    if (label.fontMetrics().horizontalAdvance(path) <= columnEnd + 1 - label.x()) {
        QVERIFY(!mustElide);
        QCOMPARE(label.text(), path);
    } else {
        // Cut in the middle: both ends of the name stay.
        const QString text = label.text();
        // The ellipsis may be neither first nor last, so both ends of the name are kept. The text
        // before it must start the path and the text after it must end it.
        const qsizetype cut = text.indexOf(ellipsis);
        QVERIFY2(cut > 0 && cut < text.size() - 1, qPrintable(text));
        QVERIFY2(path.startsWith(text.left(cut)), qPrintable(text));
        QVERIFY2(path.endsWith(text.mid(cut + 1)), qPrintable(text));
        QVERIFY2(text.size() < path.size(), qPrintable(text));
    }
    QCOMPARE(describe(dialogs.boxes), describe({summaryBox(savedSummary(1, result))}));
}

void WindowTest::messageBoxesShowTheirTextPlainly_data() {
    QTest::addColumn<bool>("error");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::newRow("the summary") << false << QMessageBox::Information;
    QTest::newRow("the error box") << true << QMessageBox::Critical;
}

// Uses the real QtDialogService. answerNextMessageBox uses the timer to catch the modal box once
// it is up and read what it shows.
void WindowTest::messageBoxesShowTheirTextPlainly() {
    QFETCH(bool, error);
    QFETCH(QMessageBox::Icon, icon);

    QtDialogService service;
    QTimer answerer;
    QString caption;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    answerNextMessageBox(answerer, [&](QMessageBox& box) {
        caption = box.windowTitle();
        text = box.text();
        format = box.textFormat();
        shownIcon = box.icon();
    });
    // The text mixes a CR LF break with markup. Only the line break may change on screen.
    const QString named = QStringLiteral("1 emails were saved in\r\n/d/<img src=/x.png>a<b>c&amp;.txt");
    if (error) {
        service.showError(nullptr, QStringLiteral("Vantrel"), named);
    } else {
        service.showInfo(nullptr, QStringLiteral("Vantrel"), named);
    }

    QCOMPARE(caption, QStringLiteral("Vantrel"));
    QCOMPARE(format, Qt::PlainText);
    // The CR LF becomes a single LF. With PlainText, the tags and the entity stay as typed instead
    // of being rendered.
    QCOMPARE(text, QStringLiteral("1 emails were saved in\n/d/<img src=/x.png>a<b>c&amp;.txt"));
    QCOMPARE(shownIcon, icon);
}

// Two failures, each on a new window: one in the check of the chosen files, one when the result
// cannot be created. Each must give one error box, change no file and leave the window ready for a
// good run.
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
    // The missing file sits between two good ones. Every name is checked before reading, so
    // nothing from good.txt reaches the result.
    const Row rows[] = {
        {"a chosen file is missing", {good, missing, good}, result,
         QStringLiteral("File \"") + missing + QStringLiteral("\" does not exists.")},
        {"the result file cannot be created", {good}, noFolder,
         QStringLiteral("Cannot create file \"") + noFolder +
             QStringLiteral("\". No such file or directory.")},
    };
    for (const Row& row : rows) {
        ScriptedDialogs dialogs;
        TfrmMain window(dialogs);
        showWindow(window);
        prepareRun(window, dialogs, row.files, row.resultName);
        go(window);

        QVERIFY2(describe(dialogs.boxes) == describe({errorBox(row.message)}),
                 qPrintable(QStringLiteral("%1:\n%2").arg(QString::fromLatin1(row.name),
                                                          describe(dialogs.boxes))));
        // In both rows the existing result keeps "old", and the folder for the second row's result
        // is not made.
        QVERIFY2(readFile(result) == "old\r\n", row.name);
        QVERIFY2(!QFile::exists(noFolder), row.name);
        QVERIFY2(btGo(window)->text() == QStringLiteral("Go"), row.name);
        QVERIFY2(!pbProgress(window)->isVisible(), row.name);

        // Usable afterwards: a good run goes through.
        prepareRun(window, dialogs, {good}, result);
        go(window);
        QVERIFY2(readFile(result) == "a@b.k\r\nc@d.k\r\n", row.name);
        QVERIFY2(dialogs.boxes.size() == 2 && dialogs.boxes[1] == summaryBox(savedSummary(2, result)),
                 row.name);
        // Puts result.txt back to "old" so the next row starts from the same files.
        QVERIFY(QFile::remove(result));
        writeFile(folder, QStringLiteral("result.txt"), "old\r\n");
    }
}

// Stop while 2.txt is shown keeps the addresses of 1.txt, sorted, and the summary says the run was
// stopped. A later run must not inherit the stop, and a stop before anything was found writes
// nothing.
void WindowTest::stopKeepsWhatWasFound() {
    WindowFixture f;
    const QTemporaryDir& folder = f.folder;
    ScriptedDialogs& dialogs = f.dialogs;
    HookedWindow& window = f.window;
    const QString first = writeFile(folder, QStringLiteral("1.txt"), "b@y.k a@x.k");
    const QString second = writeFile(folder, QStringLiteral("2.txt"), "c@z.k");
    const QString third = writeFile(folder, QStringLiteral("3.txt"), "d@w.k");
    const QString result = folder.filePath(QStringLiteral("result.txt"));
    f.choose({first, second, third}, result);

    QString captionWhenStopped;
    window.onFileShown = [&](const QString& fileName) {
        if (fileName != second) return;
        // Captured inside the hook because Go reads Stop during a run. After the run it must read
        // Go again.
        captionWhenStopped = btGo(window)->text();
        click(btGo(window));
    };
    f.go();

    QCOMPARE(captionWhenStopped, QStringLiteral("Stop"));
    QCOMPARE(readFile(result), QByteArray("a@x.k\r\nb@y.k\r\n"));
    QCOMPARE(describe(dialogs.boxes),
             describe({summaryBox(savedSummary(2, result) + kStoppedSentence)}));
    QCOMPARE(btGo(window)->text(), QStringLiteral("Go"));

    // Go again: the stop belonged to the earlier run.
    window.onFileShown = nullptr;
    f.go();
    QCOMPARE(readFile(result), QByteArray("a@x.k\r\nb@y.k\r\nc@z.k\r\nd@w.k\r\n"));
    QCOMPARE(dialogs.boxes.back(), summaryBox(savedSummary(4, result)));

    // Stopped before anything was found: nothing is written, both are told.
    QVERIFY(QFile::remove(result));
    window.onFileShown = [&](const QString&) { click(btGo(window)); };
    f.go();
    QVERIFY(!QFile::exists(result));
    QCOMPARE(dialogs.boxes.back(), summaryBox(kNothingFound + kStoppedSentence));
}

// While the first file is shown, the user empties the files field, moves the result and picks
// other files. The run keeps its own files, takes the result name as it stands when the run ends,
// and leaves the new choice for the next run.
void WindowTest::windowStaysUsableDuringARun() {
    WindowFixture f;
    const QTemporaryDir& folder = f.folder;
    ScriptedDialogs& dialogs = f.dialogs;
    HookedWindow& window = f.window;
    const QString first = writeFile(folder, QStringLiteral("1.txt"), "a@x.k");
    const QString second = writeFile(folder, QStringLiteral("2.txt"), "b@y.k");
    const QString later = writeFile(folder, QStringLiteral("later.txt"), "c@z.k");
    const QString planned = folder.filePath(QStringLiteral("planned.txt"));
    const QString moved = folder.filePath(QStringLiteral("moved.txt"));
    f.choose({first, second}, planned);

    bool progressShown = false;
    bool goEnabledWithoutFiles = false;
    window.onFileShown = [&](const QString& fileName) {
        if (fileName != first) return;
        progressShown = pbProgress(window)->isVisible();
        edFiles(window)->clear();
        // Go stays enabled with the files field empty because during a run it acts as Stop.
        goEnabledWithoutFiles = btGo(window)->isEnabled();
        retype(edSave(window), moved);
        dialogs.openAnswers.push_back(QStringList{later});
        click(btOpen(window));
    };
    // The bar as the last file's reading left it, before it restarts for saving.
    bool saving = false;
    int barWhenAllRead = -1;
    window.onReport = [&](const QString& report) {
        if (report == QStringLiteral("ShowSaving")) saving = true;
        if (!saving) barWhenAllRead = pbProgress(window)->value();
    };
    f.go();

    QVERIFY(progressShown);
    QVERIFY(goEnabledWithoutFiles);
    // The result name is read when the run ends; the new choice waits for the next run.
    QVERIFY(!QFile::exists(planned));
    QCOMPARE(readFile(moved), QByteArray("a@x.k\r\nb@y.k\r\n"));
    QCOMPARE(describe(dialogs.boxes), describe({summaryBox(savedSummary(2, moved))}));
    QCOMPARE(barWhenAllRead, pbProgress(window)->maximum());
    QVERIFY(!pbProgress(window)->isVisible());

    window.onFileShown = nullptr;
    // The Open click during the run put later.txt in the field, and the second run reads only that
    // file.
    QCOMPARE(edFiles(window)->text(), later);
    QVERIFY(btGo(window)->isEnabled());
    f.go();
    QCOMPARE(readFile(moved), QByteArray("c@z.k\r\n"));

    // After a run that ends with an empty edFiles, Go follows the fields again.
    window.onFileShown = [&](const QString&) { edFiles(window)->clear(); };
    f.go();
    QVERIFY(!btGo(window)->isEnabled());
    QCOMPARE(btGo(window)->text(), QStringLiteral("Go"));
}

// A close request during a run is refused and the window stays up. When the run has ended, the
// summary is shown and the window then closes.
void WindowTest::closingDuringARunLetsItFinish() {
    WindowFixture f;
    const QTemporaryDir& folder = f.folder;
    ScriptedDialogs& dialogs = f.dialogs;
    HookedWindow& window = f.window;
    const QString first = writeFile(folder, QStringLiteral("1.txt"), "a@x.k");
    const QString second = writeFile(folder, QStringLiteral("2.txt"), "b@y.k");
    const QString result = folder.filePath(QStringLiteral("result.txt"));
    f.choose({first, second}, result);

    bool closeRefused = false;
    bool stillShown = false;
    window.onFileShown = [&](const QString& fileName) {
        if (fileName != first) return;
        // close() returns false when the window ignores the close event, which is the refusal
        // checked below.
        closeRefused = !window.close();
        stillShown = window.isVisible();
    };
    // Go is pressed from the program's own event loop, which must then end by
    // itself once the run has returned; the guard only keeps a fault from hanging.
    bool runReturned = false;
    // A zero-delay shot runs once the event loop below has started, so the run, and the close
    // inside it, happen inside that loop. By default the last window closing at the end ends exec,
    // which then returns 0.
    QTimer::singleShot(0, &window, [&] {
        click(btGo(window));
        runReturned = true;
    });
    // Twenty seconds is only a guard. If the loop does not end by itself, exec returns 99 and the
    // comparison with 0 fails instead of the test hanging.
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
    // A window with no run going on closes at the first request.
    TfrmMain idle(idleDialogs);
    showWindow(idle);
    QVERIFY(idle.close());
    QVERIFY(!idle.isVisible());
}

// One input and one window. Each row retypes the memo and runs again into a fresh result, so the
// memo is read as it stands at each run.
void WindowTest::exclusionLinesAreReadAsEdited() {
    const QString longRun(200, u'z');
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Six addresses. The last has a local part of 200 z's, which the wrapped pieces of a long memo
    // line would match if those pieces were read as lines.
    const QString input = writeFile(
        folder, QStringLiteral("in.txt"),
        (QStringLiteral("abuse@x.k info@SPAM.k user@a.gov j@h.k me@keep.k ") + longRun +
         QStringLiteral("@h.k"))
            .toLatin1());
    const QString result = folder.filePath(QStringLiteral("result.txt"));
    // The result with nothing excluded: all six addresses sorted, each ending in CR LF.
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
    // The old result is removed before each run, so a row cannot pass on an earlier row's file.
    for (const Row& row : rows) {
        retypeMemo(memExclude(window), row.memo);
        QVERIFY2(memExclude(window)->toPlainText() == row.memo, row.name);
        QFile::remove(result);
        go(window);
        QVERIFY2(readFile(result) == row.expected,
                 qPrintable(QStringLiteral("%1:\n%2").arg(QString::fromLatin1(row.name),
                                                          QString::fromLatin1(readFile(result)))));
    }
}

void WindowTest::exclusionChangeDuringARunAppliesToLaterMatches() {
    WindowFixture f;
    const QTemporaryDir& folder = f.folder;
    HookedWindow& window = f.window;
    const QString first = writeFile(folder, QStringLiteral("1.txt"), "me@keep.k abuse@x.k");
    const QString second = writeFile(folder, QStringLiteral("2.txt"), "you@keep.k abuse@y.k");
    const QString result = folder.filePath(QStringLiteral("result.txt"));
    f.choose({first, second}, result);

    window.onFileShown = [&](const QString& fileName) {
        if (fileName == second) retypeMemo(memExclude(window), QStringLiteral("keep"));
    };
    f.go();

    QCOMPARE(readFile(result), QByteArray("abuse@y.k\r\nme@keep.k\r\n"));
}

// Each row gives the account the window is built with and what a click on the picture must do:
// open the page for that account, or show one box when there is no account.
void WindowTest::donationPictureFollowsTheAccount_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QStringList>("boxTexts");

    const QString page = QStringLiteral("https://www.paypal.com/cgi-bin/webscr?cmd=_donations&business=%1"
                                        "&lc=AU&currency_code=AUD&bn=PP%2dDonationsBF%3abtn_donateCC_LG%2egif%3aNonHosted");
    QTest::newRow("an e-mail account")
        << QStringLiteral("donations@vantrel.org")
        << QStringList{page.arg(QStringLiteral("donations@vantrel.org"))} << QStringList();
    // Characters that mean something in an address are percent-encoded in the page's parameter: &
    // becomes %26, = %3D, a blank %20, + %2B and # %23.
    QTest::newRow("characters that mean something in an address")
        << QStringLiteral("shop&co=1 +x#y")
        << QStringList{page.arg(QStringLiteral("shop%26co%3D1%20%2Bx%23y"))} << QStringList();
    QTest::newRow("no account")
        << QString() << QStringList()
        << QStringList{QStringLiteral("This copy of Vantrel was built without a donation account.")};
}

// The account is passed to the window directly, so the rows do not depend on the account the build
// was configured with.
void WindowTest::donationPictureFollowsTheAccount() {
    QFETCH(QString, account);
    QFETCH(QStringList, opened);
    QFETCH(QStringList, boxTexts);

    ScriptedDialogs dialogs;
    TfrmMain window(dialogs, account);
    showWindow(window);
    click(control<QLabel>(window, "Image1"));

    QCOMPARE(QStringList(dialogs.openedAddresses.begin(), dialogs.openedAddresses.end()), opened);
    std::vector<ShownBox> expected;
    for (const QString& text : boxTexts) expected.push_back(summaryBox(text));
    QCOMPARE(describe(dialogs.boxes), describe(expected));
}

// The build-time account is checked twice: as BuiltDonationAccount reports it, and by what a click
// on the picture does in a default window.
void WindowTest::donationAccountIsTheBuildSetting() {
    // The test program is told the cache variable as the window's library is.
    const QString built = QString::fromUtf8(VANTREL_DONATION_ACCOUNT_AS_CONFIGURED);
    QCOMPARE(BuiltDonationAccount(), built);

    ScriptedDialogs dialogs;
    TfrmMain window(dialogs);
    showWindow(window);
    click(control<QLabel>(window, "Image1"));
    if (built.isEmpty()) {
        QVERIFY(dialogs.openedAddresses.empty());
        QCOMPARE(describe(dialogs.boxes),
                 describe({summaryBox(QStringLiteral("This copy of Vantrel was built without a donation account."))}));
    } else {
        QCOMPARE(dialogs.openedAddresses, std::vector<QString>{DonationAddress(built)});
        QVERIFY(dialogs.boxes.empty());
    }
}

// The rows fix the title rule by example. The file name is cut at its first dot, so a name with
// two suffixes keeps only its first part and a name starting with a dot gives nothing. MyProg
// becomes Myprog and ÉCOLE becomes École, while the all-lower-case rows stay as they are.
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


// Return in a field presses the default button Go, and Escape during a run stops it. Neither does
// anything while Go is disabled or no run is going on.
void WindowTest::enterStartsARunAndEscapeStopsIt() {
    WindowFixture f;
    const QTemporaryDir& folder = f.folder;
    ScriptedDialogs& dialogs = f.dialogs;
    HookedWindow& window = f.window;
    const QString first = writeFile(folder, QStringLiteral("1.txt"), "a@x.k");
    const QString second = writeFile(folder, QStringLiteral("2.txt"), "b@y.k");
    const QString result = folder.filePath(QStringLiteral("result.txt"));

    // Enter with Go disabled does nothing.
    QTest::keyClick(edFiles(window), Qt::Key_Return);
    QVERIFY(dialogs.boxes.empty());

    f.choose({first, second}, result);
    QVERIFY(btGo(window)->isDefault());
    // untilRunEnds is given the key press, which starts the run through the default button.
    untilRunEnds(window, [&] { QTest::keyClick(edSave(window), Qt::Key_Return); });
    QCOMPARE(readFile(result), QByteArray("a@x.k\r\nb@y.k\r\n"));
    QCOMPARE(dialogs.boxes.back(), summaryBox(savedSummary(2, result)));

    // Escape while the second file is being read, with the focus in the memo.
    window.onFileShown = [&](const QString& fileName) {
        if (fileName == second) QTest::keyClick(memExclude(window), Qt::Key_Escape);
    };
    QVERIFY(QFile::remove(result));
    // Key_Enter is the keypad key and must start the run just as Return does.
    untilRunEnds(window, [&] { QTest::keyClick(edFiles(window), Qt::Key_Enter); });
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
    // Alt shortcuts reach only the active window, so the test waits until the window is active
    // before pressing them.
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
        // The focus is moved elsewhere before each shortcut, so landing on the field proves the
        // shortcut moved it there.
        btGo(window)->setFocus();  // anywhere else
        QTest::keyClick(&window, row.mnemonic, Qt::AltModifier);
        QVERIFY2(QApplication::focusWidget() == field, row.field);
    }

    // Controls without a caption of their own carry an accessible name, read here through the
    // accessibility interface that screen readers use.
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

// The same two names, a file and a folder, handed in three different ways, must fill the files
// field identically and lead to the same files being read.
void WindowTest::namesFromOutsideBecomeTheChosenFiles() {
    QTemporaryDir outside;
    QTemporaryDir folder;
    QVERIFY(outside.isValid() && folder.isValid());
    writeFile(outside, QStringLiteral("elsewhere.txt"), "out@side.k");
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("drop/sub")));
    const QString single = writeFile(folder, QStringLiteral("single.txt"), "s@x.k");
    writeFile(folder, QStringLiteral("drop/b.txt"), "b@x.k");
    const QString nested = writeFile(folder, QStringLiteral("drop/sub/a.csv"), "a@x.k");
    QVERIFY(QFile::link(outside.filePath(QStringLiteral("elsewhere.txt")),
                        folder.filePath(QStringLiteral("drop/link.txt"))));
    const QString result = folder.filePath(QStringLiteral("result.txt"));
    // The folder stays a folder in the field; the run reads the files below it.
    const QString expectedText = QStringLiteral("\"%1\" \"%2\"").arg(single, folder.filePath(QStringLiteral("drop")));

    // Each way acts on the window it is given. The drop on the memo goes to its viewport, where a
    // plain text edit takes drops, and must not insert the names into the memo.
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
        go(window);
        QVERIFY2(readFile(result) == QByteArray("a@x.k\r\nb@x.k\r\ns@x.k\r\n"), way.name);
        // The last file read is a.csv in drop/sub, which comes after the folder's own b.txt.
        QVERIFY2(toolTipAsShown(laCurrentFile(window)->toolTip()) == nested, way.name);
        QVERIFY(QFile::remove(result));
    }
}

// Files dropped during a run fill the field at once but join only the next run; the running one
// still reads 1.txt and 2.txt.
void WindowTest::dropDuringARunChangesOnlyTheNextRun() {
    WindowFixture f;
    const QTemporaryDir& folder = f.folder;
    HookedWindow& window = f.window;
    const QString first = writeFile(folder, QStringLiteral("1.txt"), "a@x.k");
    const QString second = writeFile(folder, QStringLiteral("2.txt"), "b@y.k");
    const QString dropped = writeFile(folder, QStringLiteral("3.txt"), "c@z.k");
    const QString result = folder.filePath(QStringLiteral("result.txt"));
    f.choose({first, second}, result);

    window.onFileShown = [&](const QString& fileName) {
        if (fileName == first) dropFiles(&window, {dropped});
    };
    f.go();
    QCOMPARE(readFile(result), QByteArray("a@x.k\r\nb@y.k\r\n"));
    QCOMPARE(edFiles(window)->text(), dropped);

    window.onFileShown = nullptr;
    f.go();
    QCOMPARE(readFile(result), QByteArray("c@z.k\r\n"));
}

// The check box filters the run; Details shows what each file gave and
// saves it as the file report.
void WindowTest::realDomainsAndTheDetailsOfTheLastRun() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString notes = writeFile(folder, QStringLiteral("notes.txt"),
                                    "Ann@x.org. ann@x.org, spam@y.org, icon@2x.png\n");
    const QString unreadable = folder.filePath(QStringLiteral("socket"));
    // A socket cannot be read as a file, so the second run includes a file that is not read.
    MakeSocketFile(unreadable.toStdString());
    const QString result = folder.filePath(QStringLiteral("result.txt"));
    const QString report = folder.filePath(QStringLiteral("files.csv"));
    ScriptedDialogs dialogs;
    TfrmMain window(dialogs);
    showWindow(window);
    auto* details = control<QPushButton>(window, "btDetails");

    prepareRun(window, dialogs, {notes}, result);
    go(window);
    QCOMPARE(readFile(result), QByteArray("ann@x.org\r\nAnn@x.org.\r\nicon@2x.png\r\n"));
    QVERIFY(details->isEnabled());
    click(details);
    QCOMPARE(dialogs.detailsTexts.back(),
             QStringLiteral("File | Matches | New | Excluded | Status\n") + notes +
                 QStringLiteral(" | 4 | 3 | 1 | read completely\nTotal | 4 | 3 | 1 | "));

    // Checking the box changes only the next run. The details then gain a "Not plausible" column.
    control<QCheckBox>(window, "cbPlausible")->click();
    go(window);
    QCOMPARE(readFile(result), QByteArray("Ann@x.org\r\n"));
    // The scripted details dialog asks to save, and the save dialog is answered with files.csv.
    // That file must be a CSV with CR LF lines, and the request's default suffix must be csv.
    dialogs.saveFromDetails.push_back(true);
    dialogs.saveAnswers.push_back(report);
    click(details);
    QCOMPARE(dialogs.detailsTexts.back(),
             QStringLiteral("File | Matches | New | Excluded | Not plausible | Status\n") + notes +
                 QStringLiteral(" | 4 | 1 | 1 | 1 | read completely\nTotal | 4 | 1 | 1 | 1 | "));
    QCOMPARE(dialogs.saveRequests.back().defaultSuffix, QStringLiteral("csv"));
    QCOMPARE(readFile(report), QByteArray("file,matches,new addresses,excluded,not plausible,status\r\n") +
                                   QFile::encodeName(notes) + QByteArray(",4,1,1,1,complete\r\n"));

    // A file that cannot be read shows as such; a cancelled save writes nothing.
    QFile::remove(report);
    // Details after a run that includes the socket: its row shows zeros and "not read", and the
    // totals are those of notes.txt alone.
    prepareRun(window, dialogs, {notes, unreadable}, result);
    go(window);
    dialogs.saveFromDetails.push_back(true);
    click(details);
    QVERIFY(dialogs.detailsTexts.back().endsWith(
        unreadable + QStringLiteral(" | 0 | 0 | 0 | 0 | not read\nTotal | 4 | 1 | 1 | 1 | ")));
    QVERIFY(!QFile::exists(report));
}

// Every row must fail at Go, before any file is shown, with one error box, no file changed and no
// folder made. Rows that a root user could not see are left blank and skipped.
void WindowTest::resultIsCheckedBeforeAnythingIsRead() {
    WindowFixture f;
    const QString input = f.file(QStringLiteral("in.txt"), "a@x.k");
    const QString old = f.file(QStringLiteral("old.txt"), "old\r\n");
    const QString locked = f.path(QStringLiteral("locked"));
    QVERIFY(QDir().mkdir(locked));
    QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString readOnly = f.file(QStringLiteral("read-only.txt"), "old\r\n");
    QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner));
    // link.txt is a symbolic link to in.txt. Used as the result, it must be recognised as the
    // input it points to, and the message names both.
    QVERIFY(QFile::link(input, f.path(QStringLiteral("link.txt"))));
    const bool root = ::geteuid() == 0;  // root may write anywhere

    const struct {
        const char* name;
        QString result;
        QString message;  // "" when the row cannot be seen by this user
    } rows[] = {
        {"a missing folder", f.path(QStringLiteral("no/out.txt")),
         QStringLiteral("Cannot create file \"%1\". No such file or directory.").arg(f.path(QStringLiteral("no/out.txt")))},
        {"a folder", f.folder.path(), QStringLiteral("Cannot create file \"%1\". Is a directory.").arg(f.folder.path())},
        {"a name ending in a slash", f.path(QStringLiteral("new/")),
         QStringLiteral("Cannot create file \"%1/\". Is a directory.").arg(f.path(QStringLiteral("new")))},
        {"a folder the user may not write", locked + QStringLiteral("/out.txt"),
         root ? QString() : QStringLiteral("Cannot create file \"%1/out.txt\". Permission denied.").arg(locked)},
        {"a file the user may not write", readOnly,
         root ? QString() : QStringLiteral("Cannot create file \"%1\". Permission denied.").arg(readOnly)},
        {"one of the files to read", input,
         QStringLiteral("The result file \"%1\" is one of the files to be read: \"%1\".").arg(input)},
        {"one of the files to read, through a link", f.path(QStringLiteral("link.txt")),
         QStringLiteral("The result file \"%1\" is one of the files to be read: \"%2\".")
             .arg(f.path(QStringLiteral("link.txt")), input)},
    };
    QStringList seen;
    // Any file shown during a row means reading began before the check, and the row then fails.
    f.window.onFileShown = [&](const QString& name) { seen << name; };
    for (const auto& row : rows) {
        if (row.message.isEmpty()) continue;
        f.dialogs.boxes.clear();
        seen.clear();
        f.choose({input, old}, row.result);
        click(btGo(f.window));  // no run starts: nothing to wait for
        QVERIFY2(!f.window.running(), row.name);
        QVERIFY2(describe(f.dialogs.boxes) == describe({errorBox(row.message)}),
                 qPrintable(QStringLiteral("%1:\n%2").arg(QString::fromLatin1(row.name), describe(f.dialogs.boxes))));
        QVERIFY2(seen.isEmpty(), row.name);
        QVERIFY2(readFile(input) == "a@x.k" && readFile(readOnly) == "old\r\n", row.name);
        QVERIFY2(!QFile::exists(f.path(QStringLiteral("no"))) && !QFile::exists(f.path(QStringLiteral("new"))), row.name);
        QVERIFY2(btGo(f.window)->text() == QStringLiteral("Go") && !pbProgress(f.window)->isVisible(), row.name);
    }
    // Gives the owner write permission on locked back, undoing the change made for the rows.
    QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// Home and working folders are kept apart so the rows can tell ~ from a relative name. From work,
// "../work/./dots.txt" goes up to the test folder and back into work, and the summary must show
// the resolved name.
void WindowTest::resultNameIsResolvedAndShownInFull() {
    WindowFixture f;
    const QString input = f.file(QStringLiteral("in.txt"), "a@x.k");
    QVERIFY(QDir().mkdir(f.path(QStringLiteral("home"))));
    QVERIFY(QDir().mkdir(f.path(QStringLiteral("work"))));
    const ScopedEnvironment home("HOME", QFile::encodeName(f.path(QStringLiteral("home"))).constData());
    const ScopedWorkingFolder working(QFile::encodeName(f.path(QStringLiteral("work"))).toStdString());
    const struct {
        const char* name;
        QString typed;
        QString written;
    } rows[] = {
        {"~ is the home folder", QStringLiteral("~/out.txt"), f.path(QStringLiteral("home/out.txt"))},
        {"a relative name lies in the working folder", QStringLiteral("out.txt"), f.path(QStringLiteral("work/out.txt"))},
        {"dots are resolved", QStringLiteral("../work/./dots.txt"), f.path(QStringLiteral("work/dots.txt"))},
    };
    for (const auto& row : rows) {
        f.choose({input}, row.typed);
        f.go();
        QVERIFY2(readFile(row.written) == "a@x.k\r\n", row.name);
        QVERIFY2(f.dialogs.boxes.back() == summaryBox(savedSummary(1, row.written)), row.name);
    }
}

void WindowTest::actionsDuringARunNeitherPauseNorChangeIt() {
    // Each action is taken as soon as Go has started the run, before the
    // window has seen any of its reports (in lockstep, the run waits at its
    // first file until the window has seen it); a dialog or box opened stays
    // open until the window has seen the run reach its last file.
    const struct {
        const char* name;
        std::function<void(WindowFixture&)> act;
        QString resultName;  // where the result ends up, below the folder
        bool opensDialog;
        bool closes;
    } rows[] = {
        {"open the files dialog", [](WindowFixture& f) { click(btOpen(f.window)); }, QStringLiteral("out.txt"), true, false},
        {"open the save dialog", [](WindowFixture& f) { click(btSave(f.window)); }, QStringLiteral("out.txt"), true, false},
        {"open the donation box", [](WindowFixture& f) { click(control<QLabel>(f.window, "Image1")); },
         QStringLiteral("out.txt"), true, false},
        {"edit the result field",
         [](WindowFixture& f) { retype(edSave(f.window), f.path(QStringLiteral("moved.txt"))); },
         QStringLiteral("moved.txt"), false, false},
        {"close the window", [](WindowFixture& f) { QVERIFY(!f.window.close()); }, QStringLiteral("out.txt"), false, true},
    };
    for (const auto& row : rows) {
        // An empty account makes the picture show a box, so the donation row opens a box rather
        // than an address.
        WindowFixture f{QString()};  // no donation account: the picture shows a box
        const QStringList files{f.file(QStringLiteral("1.txt"), "c@z.k b@y.k"), f.file(QStringLiteral("2.txt"), "a@x.k"),
                                f.file(QStringLiteral("3.txt"), "d@w.k B@Y.K")};
        f.choose(files, f.path(QStringLiteral("out.txt")));
        int openedAtFile = -1;
        int seenWhileOpen = 0;
        QStringList seen;
        f.window.onFileShown = [&](const QString& name) { seen << name; };
        // Records how many files had been shown when the dialog or box opened, then keeps it open
        // until the last file has been shown. In lockstep the run would stay at its first file if
        // the open dialog blocked it, and this wait would then time out and fail.
        const auto stayOpenUntilTheLastFile = [&] {
            openedAtFile = static_cast<int>(seen.size());
            // A guard against a hang only: the run goes on or this fails.
            QTRY_VERIFY_WITH_TIMEOUT(seen.contains(files.last()), 60000);
            seenWhileOpen = static_cast<int>(seen.size()) - openedAtFile;
        };
        f.dialogs.whileDialogOpen = stayOpenUntilTheLastFile;
        f.dialogs.onBox = [&](const ShownBox& box) {
            // Only a box opened during the run waits. The summary at the end comes once the run is
            // over and returns at once.
            if (f.window.running()) stayOpenUntilTheLastFile();
            static_cast<void>(box);
        };
        untilRunEnds(f.window, [&] {
            click(btGo(f.window));
            QVERIFY(f.window.running());
            row.act(f);
        });

        const QString result = f.path(row.resultName);
        QVERIFY2(readFile(result) == "a@x.k\r\nb@y.k\r\nc@z.k\r\nd@w.k\r\n", row.name);
        QVERIFY2(f.dialogs.boxes.back() == summaryBox(savedSummary(4, result)),
                 qPrintable(QStringLiteral("%1:\n%2").arg(QString::fromLatin1(row.name), describe(f.dialogs.boxes))));
        if (row.opensDialog) {
            // Opened with no file seen and all three seen while open: the action came before any
            // report, and the run still went on to its last file.
            QVERIFY2(openedAtFile == 0, row.name);
            QVERIFY2(seenWhileOpen == files.size(), row.name);
        }
        // Only the close row ends with the window hidden, once the run has finished.
        QVERIFY2(f.window.isVisible() == !row.closes, row.name);
    }
}

// The result cannot be written when the run ends, because its folder vanished or its field was
// emptied. The user is asked whether to save elsewhere, asked again after a cancel or a second
// failure, and No discards the addresses.
void WindowTest::resultFailingAtSaveIsKeptUntilTheUserLetsItGo() {
    const auto whyGone = [](const QString& name) {
        return QStringLiteral("Cannot create file \"%1\". No such file or directory.").arg(name);
    };
    const auto question = [](const QString& why) {
        return why + QStringLiteral("\r\n\r\nThe 2 emails found are kept. Save them in another file?\r\nNo discards them.");
    };
    const QString noName = QStringLiteral("Choose the file to save the result in.");
    const struct {
        const char* name;
        bool clearField;  // else the result's folder is removed
        std::deque<bool> answers;
        std::deque<std::optional<QString>> saveAnswers;  // below the folder
        int questions;
        bool savedInSecond;
    } rows[] = {
        {"the folder vanished, another file chosen", false, {true}, {QStringLiteral("second.txt")}, 1, true},
        {"the field was cleared, another file chosen", true, {true}, {QStringLiteral("second.txt")}, 1, true},
        {"the save dialog cancelled, asked again", false, {true, true}, {std::nullopt, QStringLiteral("second.txt")}, 2, true},
        {"the choice cannot be written either", false, {true, true},
         {QStringLiteral("gone/again.txt"), QStringLiteral("second.txt")}, 2, true},
        {"No discards what was found", false, {false}, {}, 1, false},
    };
    // The result folder exists when Go is pressed, so the check at Go passes. It is removed, or
    // the field cleared, while 2.txt is shown, so the failure comes only when saving.
    for (const auto& row : rows) {
        WindowFixture f;
        const QString first = f.file(QStringLiteral("1.txt"), "b@y.k");
        const QString second = f.file(QStringLiteral("2.txt"), "a@x.k");
        QVERIFY(QDir().mkdir(f.path(QStringLiteral("gone"))));
        const QString planned = f.path(QStringLiteral("gone/out.txt"));
        f.choose({first, second}, planned);
        f.window.onFileShown = [&](const QString& name) {
            if (name != second) return;
            if (row.clearField) {
                edSave(f.window)->clear();
            } else {
                QVERIFY(QDir(f.path(QStringLiteral("gone"))).removeRecursively());
            }
        };
        f.dialogs.questionAnswers = row.answers;
        // Save answers are given relative to the test folder and made into full paths here;
        // nullopt stays a cancel.
        for (const auto& answer : row.saveAnswers) {
            f.dialogs.saveAnswers.push_back(answer ? std::optional<QString>(f.path(*answer)) : std::nullopt);
        }
        f.go();

        std::vector<ShownBox> expected;
        const QString caption = kErrorCaption;
        // The first question gives the reason: no name when the field was cleared, otherwise the
        // system's reason for planned.
        expected.push_back({ShownBox::Question, caption, question(row.clearField ? noName : whyGone(planned)), true});
        if (row.questions == 2) {
            // After a cancel, the second question repeats planned's reason. After gone/again.txt,
            // whose folder is gone as well, it gives that name's reason.
            const bool again = row.saveAnswers.front().has_value();
            expected.push_back({ShownBox::Question, caption,
                                question(again ? whyGone(f.path(QStringLiteral("gone/again.txt"))) : whyGone(planned)),
                                true});
        }
        const QString secondFile = f.path(QStringLiteral("second.txt"));
        if (row.savedInSecond) {
            expected.push_back(summaryBox(savedSummary(2, secondFile)));
        } else {
            expected.push_back({ShownBox::Info, caption,
                                QStringLiteral("The 2 emails found were discarded; no result was written."), true});
        }
        QVERIFY2(describe(f.dialogs.boxes) == describe(expected),
                 qPrintable(QStringLiteral("%1:\n%2").arg(QString::fromLatin1(row.name), describe(f.dialogs.boxes))));
        QVERIFY2(readFile(secondFile) == (row.savedInSecond ? QByteArray("a@x.k\r\nb@y.k\r\n") : QByteArray("<missing>")),
                 row.name);
        // After saving elsewhere, the field shows the file actually written. After No, it keeps
        // what it held: empty, or planned.
        QVERIFY2(edSave(f.window)->text() == (row.savedInSecond ? secondFile : row.clearField ? QString() : planned),
                 row.name);
        QVERIFY2(!f.window.running() && btGo(f.window)->text() == QStringLiteral("Go"), row.name);
        // Discarded addresses are no longer counted.
        QVERIFY2(laEmailsNo(f.window)->text() == (row.savedInSecond ? QStringLiteral("2") : QStringLiteral("0")), row.name);
    }
}

// Three runs, each summary answered differently. Opening and showing in the folder are each
// recorded once with the result, and Close records nothing.
void WindowTest::summaryLeadsToTheResult() {
    WindowFixture f;
    const QString input = f.file(QStringLiteral("in.txt"), "a@x.k");
    const QString result = f.path(QStringLiteral("out.txt"));
    f.choose({input}, result);
    f.dialogs.summaryAnswers = {SummaryAction::OpenResult, SummaryAction::ShowInFolder, SummaryAction::Close};
    for (int i = 0; i < 3; ++i) f.go();
    QCOMPARE(f.dialogs.offeredResult, (std::vector<bool>{true, true, true}));
    QCOMPARE(f.dialogs.openedFiles, std::vector<QString>{result});
    QCOMPARE(f.dialogs.shownInFolder, std::vector<QString>{result});
    QCOMPARE(describe(f.dialogs.boxes), describe(std::vector<ShownBox>(3, summaryBox(savedSummary(1, result)))));
}

// A choice of several files shows its count in a label inside the field's right end and lists the
// files in the field's tooltip. One file, chosen or typed, shows neither.
void WindowTest::filesFieldCountsASeveralFileChoice() {
    WindowFixture f;
    QLabel* suffix = control<QLabel>(f.window, "laFilesCount");
    QStringList many;
    // 2000 names make the tooltip's cut visible: the count line, the first 20 names and an
    // ellipsis, 22 lines in all.
    for (int i = 0; i < 2000; ++i) many.push_back(QStringLiteral("/d/f%1.txt").arg(i));
    const struct {
        const char* name;
        QStringList chosen;  // empty: `typed` is typed instead
        QString typed;
        QString count;       // "" when none is shown
    } rows[] = {
        {"one file", {QStringLiteral("/d/a.txt")}, QString(), QString()},
        {"two files", {QStringLiteral("/d/a.txt"), QStringLiteral("/d/b c.txt")}, QString(), QStringLiteral("2 files")},
        {"two thousand files", many, QString(), QLocale().toString(2000) + QStringLiteral(" files")},
        {"two names typed", {}, QStringLiteral("\"a.txt\" \"b.txt\""), QStringLiteral("2 files")},
        {"one name typed", {}, QStringLiteral("a b.txt"), QString()},
    };
    for (const auto& row : rows) {
        if (row.chosen.isEmpty()) {
            retype(edFiles(f.window), row.typed);
        } else {
            f.dialogs.openAnswers.push_back(row.chosen);
            click(btOpen(f.window));
        }
        QVERIFY2(suffix->isVisible() == !row.count.isEmpty(), row.name);
        if (row.count.isEmpty()) {
            QVERIFY2(edFiles(f.window)->toolTip().isEmpty(), row.name);
            continue;
        }
        QVERIFY2(suffix->text() == row.count, row.name);
        // The suffix sits inside the field's right end, and the text stops before it.
        QVERIFY2(edFiles(f.window)->rect().contains(suffix->geometry()), row.name);
        // The right text margin is wider than the label, so the field's text stops before the
        // count instead of running under it.
        QVERIFY2(edFiles(f.window)->textMargins().right() > suffix->width(), row.name);
        const QStringList shown = toolTipAsShown(edFiles(f.window)->toolTip()).split(u'\n');
        // For the typed row, the tooltip lists the names without their quotes.
        const QStringList names = row.chosen.isEmpty() ? QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}
                                                       : row.chosen.mid(0, 20);
        QStringList expected{row.count};
        expected.append(names);
        if (row.chosen.size() > 20) expected.push_back(QStringLiteral("\u2026"));
        QVERIFY2(shown == expected, qPrintable(QString::fromLatin1(row.name) + u'\n' + shown.mid(0, 4).join(u'|')));
    }
}

void WindowTest::smallerControlsServeTheKeyboardAndLongText() {
    // An account is given, so the picture opens an address instead of showing a box.
    WindowFixture f{QStringLiteral("giver@example.org")};
    // The donation picture: Enter and Space, with the focus on it, open the page.
    QLabel* picture = control<QLabel>(f.window, "Image1");
    picture->setFocus();
    QCOMPARE(QApplication::focusWidget(), picture);
    // Return, Space and keypad Enter each open the page once: three addresses in all, and no box.
    QTest::keyClick(picture, Qt::Key_Return);
    QTest::keyClick(picture, Qt::Key_Space);
    QTest::keyClick(picture, Qt::Key_Enter);
    QCOMPARE(f.dialogs.openedAddresses.size(), 3U);
    QVERIFY(f.dialogs.boxes.empty());

    // The memo: a scroll bar once its lines do not fit, none before.
    QPlainTextEdit* memo = memExclude(f.window);
    QVERIFY(!memo->verticalScrollBar()->isVisible());
    // Twelve one-letter lines overflow the memo's 70 pixels of height.
    retypeMemo(memo, QStringLiteral("a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl"));
    QTRY_VERIFY(memo->verticalScrollBar()->isVisible());  // laid out when events run
    QVERIFY(memo->verticalScrollBar()->maximum() > 0);

    // A long name's tooltip may break after each folder, and reads as the name.
    const QString deep = f.path(QString(QStringLiteral("long-folder-name/")).repeated(12));
    QVERIFY(QDir().mkpath(deep));
    // writeFile takes a name below the folder, so the folder's path and the slash after it are cut
    // from the front of deep.
    const QString input = writeFile(f.folder, deep.mid(f.folder.path().size() + 1) + QStringLiteral("in.txt"), "a@x.k");
    f.choose({input}, f.path(QStringLiteral("out.txt")));
    f.go();
    const QString toolTip = laCurrentFile(f.window)->toolTip();
    QCOMPARE(toolTipAsShown(toolTip), input);
    QVERIFY(!toolTip.contains(QStringLiteral("white-space")));
    QCOMPARE(toolTip.count(QChar(0x200B)), input.count(u'/'));
}

// Each row installs the translation for one locale while it is in scope and builds a new window
// under it. Austrian German gets the German texts; Finnish, with translated() false, keeps
// English.
void WindowTest::theLocaleChoosesTheLanguage() {
    const struct {
        const char* name;
        QLocale locale;
        bool translated;
        QString go;
        QString nothingFound;
        QString filesLabel;
    } rows[] = {
        {"German", QLocale(QLocale::German, QLocale::Germany), true, QStringLiteral("Los"),
         QStringLiteral("Es wurden keine E-Mail-Adressen gefunden; die Ergebnisdatei wurde nicht verändert."),
         QStringLiteral("Zu durchsuchende &Datei(en):")},
        {"Austrian German", QLocale(QLocale::German, QLocale::Austria), true, QStringLiteral("Los"),
         QStringLiteral("Es wurden keine E-Mail-Adressen gefunden; die Ergebnisdatei wurde nicht verändert."),
         QStringLiteral("Zu durchsuchende &Datei(en):")},
        {"English", QLocale(QLocale::English, QLocale::UnitedStates), false, QStringLiteral("Go"), kNothingFound,
         QStringLiteral("&File(s) to look in:")},
        {"a language without a translation", QLocale(QLocale::Finnish, QLocale::Finland), false, QStringLiteral("Go"),
         kNothingFound, QStringLiteral("&File(s) to look in:")},
    };
    for (const auto& row : rows) {
        const WindowTranslation translation(row.locale);
        QVERIFY2(translation.translated() == row.translated, row.name);
        WindowFixture f;
        const QString input = f.file(QStringLiteral("in.txt"), "nothing here");
        f.choose({input}, f.path(QStringLiteral("out.txt")));
        QVERIFY2(btGo(f.window)->text() == row.go, row.name);
        QVERIFY2(control<QLabel>(f.window, "laFileToLookIn")->text() == row.filesLabel, row.name);
        // The memo's default lines stay the same in every language.
        QVERIFY2(memExclude(f.window)->toPlainText() == kDefaultExclusions, row.name);
        f.go();
        QVERIFY2(f.dialogs.boxes.back().text == row.nothingFound, row.name);
    }
}

// 1030 empty files in one folder, one of which then gets an address. Reports made while listing
// and while checking names are recorded with the label's text and whether the bar is busy, that
// is, has a maximum of 0.
void WindowTest::listingAFolderShowsHowManyFilesItHolds() {
    WindowFixture f;
    QVERIFY(QDir().mkdir(f.path(QStringLiteral("tree"))));
    // arg(i, 4, 10, '0') pads the number to four digits, so 7 becomes 0007.txt. Name order then
    // matches number order, and 1029.txt is the last name.
    for (int i = 0; i < 1030; ++i) f.file(QStringLiteral("tree/%1.txt").arg(i, 4, 10, QChar(u'0')), "");
    f.file(QStringLiteral("tree/0500.txt"), "a@x.k");
    f.choose({f.path(QStringLiteral("tree"))}, f.path(QStringLiteral("out.txt")));
    QStringList listing;
    f.window.onReport = [&](const QString& report) {
        if (report != QStringLiteral("ShowListing") && report != QStringLiteral("ShowChecking")) return;
        listing << QStringLiteral("%1, bar %2").arg(laCurrentFile(f.window)->text(),
                                                     pbProgress(f.window)->maximum() == 0 ? QStringLiteral("busy")
                                                                                          : QStringLiteral("counting"));
    };
    // The expected reports show the listing reported once, at 1024 files found, and the check at 0
    // and at 1024 of 1030. No report is expected at 1030 itself.
    f.go();
    // Then the names are checked, a step of its own.
    QCOMPARE(listing, (QStringList{QStringLiteral("Listing folders: %1 files found, bar busy").arg(QLocale().toString(1024)),
                                   QStringLiteral("Checking names: 0 of %1, bar busy").arg(QLocale().toString(1030)),
                                   QStringLiteral("Checking names: %1 of %2, bar busy")
                                       .arg(QLocale().toString(1024), QLocale().toString(1030))}));
    // The last file shown is 1029.txt, the last name.
    QCOMPARE(toolTipAsShown(laCurrentFile(f.window)->toolTip()), f.path(QStringLiteral("tree/1029.txt")));
    QCOMPARE(readFile(f.path(QStringLiteral("out.txt"))), QByteArray("a@x.k\r\n"));
}

// One row per failure kind, each with its German message. The set of kinds met must reach
// kFailureKindCount, so a new kind without a row fails here. MergeLineOutOfOrder has two rows,
// with and without a named locale, and is counted once.
void WindowTest::everyEngineFailureIsSaidInGerman() {
    const WindowTranslation german(QLocale(QLocale::German, QLocale::Germany));
    QVERIFY(german.translated());
    // The system's own words for an error come from the C library in the
    // process's locale, not from the window's catalogue.
    const QString noSuchFile = QString::fromLocal8Bit(SystemErrorText(ENOENT));
    const QString denied = QString::fromLocal8Bit(SystemErrorText(EACCES));
    const struct {
        FailureKind kind;
        FailureArguments arguments;
        QString german;
    } rows[] = {
        {FailureKind::Text, {.other = "zlib 1.2.13"}, QStringLiteral("zlib 1.2.13")},
        {FailureKind::OutOfMemory, {}, QStringLiteral("Nicht genügend Arbeitsspeicher")},
        {FailureKind::StreamWriteError, {}, QStringLiteral("Fehler beim Schreiben")},
        {FailureKind::StreamReadError, {}, QStringLiteral("Fehler beim Lesen")},
        {FailureKind::FileDoesNotExist, {.file = "/tmp/ä.txt"}, QStringLiteral("Die Datei \"/tmp/ä.txt\" existiert nicht.")},
        {FailureKind::CannotCreateFile, {.file = "/no/out.txt", .systemError = ENOENT},
         QStringLiteral("Datei \"/no/out.txt\" kann nicht erstellt werden. ") + noSuchFile},
        {FailureKind::CannotReadFile, {.file = "shard.txt", .systemError = EACCES},
         QStringLiteral("Datei \"shard.txt\" kann nicht gelesen werden. ") + denied},
        {FailureKind::CannotReadFileList, {.file = "list", .systemError = ENOENT},
         QStringLiteral("Die Dateiliste \"list\" kann nicht gelesen werden. ") + noSuchFile},
        {FailureKind::ResultIsInput, {.file = "/d/out.txt", .other = "/d/in/../out.txt"},
         QStringLiteral("Die Ergebnisdatei \"/d/out.txt\" ist eine der zu lesenden Dateien: \"/d/in/../out.txt\".")},
        {FailureKind::ReportIsInput, {.file = "/d/r.csv", .other = "/d/in/r.csv"},
         QStringLiteral("Der Bericht \"/d/r.csv\" ist eine der zu lesenden Dateien: \"/d/in/r.csv\".")},
        {FailureKind::OutputsAreOneFile, {.file = "out.txt", .other = "./out.txt"},
         QStringLiteral("\"out.txt\" und \"./out.txt\" sind eine Datei: Das Ergebnis und jeder Bericht brauchen "
                        "je eine eigene.")},
        {FailureKind::NoPublicSuffixList, {.file = "/usr/share/publicsuffix/public_suffix_list.dafsa"},
         QStringLiteral("Die Public Suffix List \"/usr/share/publicsuffix/public_suffix_list.dafsa\" kann nicht "
                        "geladen werden (installieren Sie das Paket publicsuffix)")},
        {FailureKind::MergeReadAgainDiffers, {.file = "a.txt"},
         QStringLiteral("\"a.txt\" kann nicht zusammengeführt werden: beim zweiten Lesen ergab sie andere Zeilen")},
        {FailureKind::MergeLineWithoutCrLf, {.file = "a.txt", .line = 7},
         QStringLiteral("\"a.txt\" kann nicht zusammengeführt werden: Zeile 7 endet nicht mit CR LF")},
        {FailureKind::MergeLineNotAddress, {.file = "a.txt", .line = 2},
         QStringLiteral("\"a.txt\" kann nicht zusammengeführt werden: Zeile 2 ist keine E-Mail-Adresse")},
        {FailureKind::MergeLineRepeated, {.file = "a.txt", .line = 3, .otherLine = 2},
         QStringLiteral("\"a.txt\" kann nicht zusammengeführt werden: Zeile 3 wiederholt Zeile 2 "
                        "(Groß- und Kleinschreibung nicht beachtet)")},
        {FailureKind::MergeLineOutOfOrder, {.file = "a.txt", .line = 5, .otherLine = 4},
         QStringLiteral("\"a.txt\" kann nicht zusammengeführt werden: Zeile 5 gehört in der Sortierung des "
                        "Root-Gebietsschemas vor Zeile 4")},
        {FailureKind::MergeLineOutOfOrder, {.file = "a.txt", .other = "da_DK", .line = 5, .otherLine = 4},
         QStringLiteral("\"a.txt\" kann nicht zusammengeführt werden: Zeile 5 gehört in der Sortierung des "
                        "Gebietsschemas \"da_DK\" vor Zeile 4")},
    };
    std::set<FailureKind> said;
    for (const auto& row : rows) {
        const Failure failure(row.kind, row.arguments);
        QCOMPARE(FailureMessage(failure), row.german);
        said.insert(row.kind);
    }
    QCOMPARE(static_cast<int>(said.size()), kFailureKindCount);

    // And as the window shows them: a chosen file that is gone, a result
    // folder that does not exist.
    WindowFixture f;
    const QString missing = f.path(QStringLiteral("missing.txt"));
    f.choose({missing}, f.path(QStringLiteral("out.txt")));
    f.go();
    const QString noFolder = f.path(QStringLiteral("no/out.txt"));
    retype(edSave(f.window), noFolder);
    click(btGo(f.window));
    QCOMPARE(describe(f.dialogs.boxes),
             describe({errorBox(QStringLiteral("Die Datei \"%1\" existiert nicht.").arg(missing)),
                       errorBox(QStringLiteral("Datei \"%1\" kann nicht erstellt werden. %2.").arg(noFolder, noSuchFile))}));
}

// The first close during a run only changes the status line. The second asks whether to stop now;
// Yes stops before the second file is read, saves what the first gave and then closes the window.
void WindowTest::closeDuringARunSaysSoAndASecondCloseAsksToStop() {
    WindowFixture f;
    const QString first = f.file(QStringLiteral("1.txt"), "a@x.k");
    const QString second = f.file(QStringLiteral("2.txt"), "b@y.k");
    const QString result = f.path(QStringLiteral("out.txt"));
    f.choose({first, second}, result);
    QString statusAfterFirstClose;
    bool openAfterSecondClose = false;
    f.dialogs.questionAnswers = {true};
    f.window.onFileShown = [&](const QString& name) {
        if (name != second) return;
        f.window.close();
        statusAfterFirstClose = laCurrentFile(f.window)->text();
        f.window.close();
        openAfterSecondClose = f.window.isVisible();
    };
    f.go();
    // Whole, not cut at the window's edge.
    QCOMPARE(statusAfterFirstClose, QStringLiteral("Closing after this run — Stop ends it now"));
    QVERIFY(openAfterSecondClose);
    // Stopped before the second file: what the first gave is written, then
    // the window closes.
    QCOMPARE(describe(f.dialogs.boxes),
             describe({{ShownBox::Question, kErrorCaption,
                        QStringLiteral("Stop the run now and close? What was found so far is saved."), true},
                       summaryBox(savedSummary(1, result) + kStoppedSentence)}));
    QCOMPARE(readFile(result), QByteArray("a@x.k\r\n"));
    QVERIFY(!f.window.isVisible());
}

namespace {

// A folder listing held at its first entry until the test lets it go.
struct HeldListing {
    // Guards held, released and entriesAfterRelease, which the listing thread and the test's
    // thread both touch.
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;     // the listing waits in the probe
    bool released = false;
    int entriesAfterRelease = 0;

    // The first call marks the listing held and blocks it until release. Each call after the
    // release only counts, so entriesAfterRelease is the number of entries the listing went on to
    // after the stop.
    void probe() {
        std::unique_lock<std::mutex> lock(mutex);
        if (released) {
            ++entriesAfterRelease;
            return;
        }
        held = true;
        changed.notify_all();
        // The predicate form rechecks released after every wake-up, so a spurious one cannot let
        // the listing go early.
        changed.wait(lock, [this] { return released; });
    }
    bool isHeld() {
        const std::lock_guard<std::mutex> lock(mutex);
        return held;
    }
    // The flag is set under the lock and the waiter woken after the lock is dropped, so the woken
    // thread can take the lock at once.
    void release() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
};

}  // namespace

// The listing is held at its first entry while the stop comes, by Escape in one row and by Stop in
// the other. The status must say Stopping at once, and once let go the listing must read no
// further entry.
void WindowTest::stopReachesTheListingAtOnce() {
    const struct {
        const char* name;
        bool escape;  // else Go (reading Stop) is clicked
    } rows[] = {{"Escape", true}, {"Stop", false}};
    for (const auto& row : rows) {
        WindowFixture f;
        QVERIFY(QDir().mkdir(f.path(QStringLiteral("tree"))));
        for (int i = 0; i < 20; ++i) f.file(QStringLiteral("tree/%1.txt").arg(i), "a@x.k");
        const QString result = f.path(QStringLiteral("out.txt"));
        f.choose({f.path(QStringLiteral("tree"))}, result);
        HeldListing listing;
        // The probe blocks its caller while QTRY_VERIFY below keeps the event loop running, so the
        // listing must call it from a thread other than the window's.
        f.window.holdListing([&] { listing.probe(); });
        // The spy records runEnded; wait runs the event loop until the signal is emitted or 20
        // seconds pass.
        QSignalSpy ended(&f.window, &TfrmMain::runEnded);
        click(btGo(f.window));
        QTRY_VERIFY(listing.isHeld());
        if (row.escape) {
            QTest::keyClick(&f.window, Qt::Key_Escape);
        } else {
            click(btGo(f.window));
        }
        // Said at once, while the listing still waits.
        QVERIFY2(laCurrentFile(f.window)->text() == QStringLiteral("Stopping…"), row.name);
        listing.release();
        QVERIFY2(ended.wait(20000), row.name);
        // No entry was read after the release, so the stop reached the listing itself, not only
        // the reading of its files.
        QVERIFY2(listing.entriesAfterRelease == 0, row.name);
        QVERIFY2(describe(f.dialogs.boxes) == describe({summaryBox(kNothingFound + kStoppedSentence)}),
                 qPrintable(describe(f.dialogs.boxes)));
        QVERIFY2(!QFile::exists(result), row.name);
    }
}

// 150000 places exercise a model read through a sort proxy. The totals row must stay last in every
// sort order.
void WindowTest::detailsAreATableOverAModelOfAnySize() {
    std::vector<ReadPlace> places(150000);
    qulonglong matches = 0;
    qulonglong added = 0;
    // Worked sums: matches cycle 0 to 6, 21 per seven places. 21428 full cycles give 449988, and
    // the last four places add 0+1+2+3, for 449994. New addresses cycle 0 to 2, 3 per three
    // places, for 150000.
    for (std::size_t i = 0; i < places.size(); ++i) {
        places[i].name = "/d/" + std::to_string(i) + ".txt";
        places[i].matches = i % 7;
        places[i].newAddresses = i % 3;
        matches += i % 7;
        added += i % 3;
    }
    places[4].status = ReadStatus::NotRead;
    // With false there is no "Not plausible" column, so each row has five cells.
    RunDetailsModel model(places, false);
    RunDetailsDialog dialog(model, [] {});
    auto* view = dialog.findChild<QTableView*>(QStringLiteral("details"));
    QVERIFY(view);
    auto* sorted = qobject_cast<QSortFilterProxyModel*>(view->model());
    QVERIFY(sorted);
    QCOMPARE(sorted->sourceModel(), &model);
    // 150001 rows: one per place plus the totals.
    QCOMPARE(sorted->rowCount(), 150001);
    const auto row = [&](int at) {
        QStringList cells;
        for (int column = 0; column < sorted->columnCount(); ++column) cells << sorted->index(at, column).data().toString();
        return cells.join(QStringLiteral(" | "));
    };
    // In the order read until a column is chosen; the totals last.
    QCOMPARE(row(4), QStringLiteral("/d/4.txt | 4 | 1 | 0 | not read"));
    QCOMPARE(row(150000), QStringLiteral("Total | %1 | %2 | 0 | ").arg(QLocale().toString(matches), QLocale().toString(added)));
    // Sorted descending by matches, /d/6.txt is the first place with 6, so ties keep the order
    // read. Sorted ascending, /d/0.txt comes first.
    view->sortByColumn(1, Qt::DescendingOrder);
    QCOMPARE(row(0), QStringLiteral("/d/6.txt | 6 | 0 | 0 | read completely"));
    QCOMPARE(row(150000).section(u'|', 0, 0), QStringLiteral("Total "));
    view->sortByColumn(1, Qt::AscendingOrder);
    QCOMPARE(row(0), QStringLiteral("/d/0.txt | 0 | 0 | 0 | read completely"));
    QCOMPARE(row(150000).section(u'|', 0, 0), QStringLiteral("Total "));

    // The caption counts in words that agree with the number.
    const std::vector<ReadPlace> one(1);
    // The caption agrees with its number: one file in the singular, and 150000, grouped by the
    // locale, in the plural.
    QCOMPARE(RunDetailsModel(one, false).caption(), QStringLiteral("1 file or member read"));
    QCOMPARE(model.caption(), QStringLiteral("%1 files and members read").arg(QLocale().toString(150000)));
}

// With no program to open files, both summary actions fall back to a box that says where the
// result is.
void WindowTest::noOpenerSaysWhereTheResultIs() {
    WindowFixture f;
    const QString input = f.file(QStringLiteral("in.txt"), "a@x.k");
    const QString result = f.path(QStringLiteral("out.txt"));
    f.choose({input}, result);
    f.dialogs.openerAvailable = false;
    f.dialogs.summaryAnswers = {SummaryAction::OpenResult, SummaryAction::ShowInFolder};
    f.go();
    f.go();
    const ShownBox summary = summaryBox(savedSummary(1, result));
    QCOMPARE(describe(f.dialogs.boxes),
             describe({summary,
                       {ShownBox::Info, kErrorCaption,
                        QStringLiteral("No program to open the result was found. The result is in:\r\n") + result, true},
                       summary,
                       {ShownBox::Info, kErrorCaption,
                        QStringLiteral("No file manager was found to show the result. The result is in:\r\n") + result,
                        true}}));
}

// Three refusals at Go, each with no run started and one error box whose text begins with the
// row's message. For /proc only the start of the text is fixed, because the system's reason
// follows it.
void WindowTest::resultCheckAtGoRefusesWhatTheWriterCannotDo() {
    WindowFixture f;
    const QString input = f.file(QStringLiteral("in.txt"), "a@x.k");
    QVERIFY(QDir().mkdir(f.path(QStringLiteral("tree"))));
    const QString inside = f.file(QStringLiteral("tree/old.txt"), "old@x.k");
    const struct {
        const char* name;
        QStringList files;
        QString result;
        QString message;
    } rows[] = {
        {"a name of blanks", {input}, f.path(QStringLiteral("  ")),
         QStringLiteral("The name of the result file \"%1\" is only blanks.").arg(f.path(QStringLiteral("  ")))},
        // /proc takes no new files, also from root, whom access() lets pass.
        {"a folder nobody can write", {input}, QStringLiteral("/proc/out.txt"),
         QStringLiteral("Cannot create file \"/proc/out.txt\". ")},
        {"a file below a chosen folder", {f.path(QStringLiteral("tree"))}, inside,
         QStringLiteral("The result file \"%1\" is one of the files to be read: \"%1\".").arg(inside)},
    };
    for (const auto& row : rows) {
        f.dialogs.boxes.clear();
        f.choose(row.files, row.result);
        click(btGo(f.window));
        QVERIFY2(!f.window.running(), row.name);
        QVERIFY2(f.dialogs.boxes.size() == 1 && f.dialogs.boxes[0].kind == ShownBox::Error &&
                     f.dialogs.boxes[0].text.startsWith(row.message),
                 qPrintable(describe(f.dialogs.boxes)));
    }
    QCOMPARE(readFile(inside), QByteArray("old@x.k"));
    QVERIFY(!QFile::exists(f.path(QStringLiteral("  "))));

    // In German, before anything is listed.
    const WindowTranslation german(QLocale(QLocale::German, QLocale::Germany));
    f.dialogs.boxes.clear();
    f.choose({f.path(QStringLiteral("tree"))}, inside);
    click(btGo(f.window));
    QCOMPARE(describe(f.dialogs.boxes),
             describe({errorBox(QStringLiteral("Die Ergebnisdatei \"%1\" ist eine der zu lesenden Dateien: \"%1\".").arg(inside))}));
}

// A single file dropped on the result field names the result. Several files or a folder dropped
// there go to the files field, as does any drop elsewhere.
void WindowTest::aFileDroppedOnTheResultFieldNamesTheResult() {
    WindowFixture f;
    const QString a = f.file(QStringLiteral("a.txt"), "");
    const QString b = f.file(QStringLiteral("b.txt"), "");
    const QString chosen = f.file(QStringLiteral("chosen.txt"), "");
    const struct {
        const char* name;
        QWidget* target;
        QStringList dropped;
        QString files;   // the files field afterwards
        QString result;  // the result field afterwards
    } rows[] = {
        {"one file on the result field", edSave(f.window), {a}, chosen, a},
        {"two files on the result field", edSave(f.window), {a, b}, QStringLiteral("\"%1\" \"%2\"").arg(a, b), QString()},
        {"a folder on the result field", edSave(f.window), {f.folder.path()}, f.folder.path(), QString()},
        {"one file on the files field", edFiles(f.window), {a}, a, QString()},
        {"one file on the exclusions", memExclude(f.window)->viewport(), {b}, b, QString()},
        {"one file on the window", &f.window, {a}, a, QString()},
    };
    for (const auto& row : rows) {
        // Each row starts with chosen.txt in the files field and an empty result field.
        f.choose({chosen}, QString());
        edSave(f.window)->clear();
        dropFiles(row.target, row.dropped);
        QVERIFY2(edFiles(f.window)->text() == row.files, row.name);
        QVERIFY2(edSave(f.window)->text() == row.result, row.name);
    }
}

// With the real service, Escape in the summary box answers Close.
void WindowTest::escapeClosesTheSummary() {
    QWidget parent;
    QtDialogService dialogs;
    QTimer timer;
    bool seen = false;
    answerNextMessageBox(timer, [&](QMessageBox& box) {
        seen = true;
        QTest::keyClick(&box, Qt::Key_Escape);
    });
    const SummaryAction action = dialogs.showSummary(&parent, QStringLiteral("Vantrel"), QStringLiteral("1 email"), true);
    QVERIFY(seen);
    QCOMPARE(action, SummaryAction::Close);
}

// Runs without lockstep. The files dialog is held open while a run is started and completed from
// inside it. The summary must wait until the dialog is gone, so no box appears even 50 ms after
// the run is over.
void WindowTest::summaryWaitsForAnOpenFileDialog() {
    WindowFixture f(BuiltDonationAccount(), false);
    const QString input = f.file(QStringLiteral("in.txt"), "a@x.k");
    const QString result = f.path(QStringLiteral("out.txt"));
    f.choose({input}, result);
    std::size_t boxesWhileOpen = 99;
    QSignalSpy ended(&f.window, &TfrmMain::runEnded);
    f.dialogs.whileDialogOpen = [&] {
        click(btGo(f.window));
        // Go's caption coming back marks the end of the run. The extra wait gives a summary that
        // was posted late the chance to appear.
        QTRY_COMPARE(btGo(f.window)->text(), QStringLiteral("Go"));  // the run is over
        QTest::qWait(50);
        boxesWhileOpen = f.dialogs.boxes.size();
    };
    click(btOpen(f.window));  // cancelled once the run is over
    QCOMPARE(boxesWhileOpen, std::size_t{0});
    // The spy waits for runEnded from this point on, after the dialog has closed, so runEnded
    // comes after the summary that waited for the dialog.
    QVERIFY(ended.wait(5000));
    QCOMPARE(describe(f.dialogs.boxes), describe({summaryBox(savedSummary(1, result))}));
}

void WindowTest::saveDialogsStartAtTheResult() {
    WindowFixture f;
    const QString input = f.file(QStringLiteral("in.txt"), "a@x.k");
    f.choose({input}, f.path(QStringLiteral("out.txt")));
    click(btSave(f.window));
    QCOMPARE(f.dialogs.saveRequests.back().initialDir, f.folder.path());
    // The save dialog starts at the result's folder and name. For the details save, the name is
    // the result's base name plus "-files.csv", so out.txt gives out-files.csv.
    QCOMPARE(f.dialogs.saveRequests.back().initialName, QStringLiteral("out.txt"));
    f.go();
    f.dialogs.saveFromDetails.push_back(true);
    click(control<QPushButton>(f.window, "btDetails"));
    QCOMPARE(f.dialogs.saveRequests.back().initialDir, f.folder.path());
    QCOMPARE(f.dialogs.saveRequests.back().initialName, QStringLiteral("out-files.csv"));
    // Details sits under the result field, and the Tab key goes there next.
    QWidget* order = btSave(f.window);
    // btDetails follows btSave in the focus chain, so Tab from btSave goes to Details.
    QCOMPARE(order->nextInFocusChain()->objectName(), QStringLiteral("btDetails"));
}

// The default locale is German for this run, so 1234 addresses show as 1.234 in the label and at
// the start of the summary.
void WindowTest::countsAreGroupedAsTheLocaleGroupsThem() {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const WindowTranslation german(QLocale(QLocale::German, QLocale::Germany));
    {
        WindowFixture f;
        QByteArray text;
        for (int i = 0; i < 1234; ++i) text += "a" + QByteArray::number(i) + "@x.k\n";
        const QString result = f.path(QStringLiteral("out.txt"));
        f.choose({f.file(QStringLiteral("in.txt"), text)}, result);
        f.go();
        QCOMPARE(laEmailsNo(f.window)->text(), QStringLiteral("1.234"));
        QCOMPARE(f.dialogs.boxes.back().text.section(u' ', 0, 0), QStringLiteral("1.234"));
    }
    // Restores the default locale so later tests format counts as before. The translation lasts
    // until the function ends.
    QLocale::setDefault(before);
}

void WindowTest::aSpilledResultIsKeptUntilItIsSavedElsewhere() {
    QByteArray text;
    // 7919 shares no factor with 100000, so i * 7919 % 100000 hits every number below 100000
    // exactly once, in scrambled order. That gives 100000 distinct, unsorted addresses; for
    // example, i = 13 gives 102947 % 100000 = 2947.
    for (int i = 0; i < 100000; ++i) text += "u" + QByteArray::number(i * 7919 % 100000) + "@x.k\n";
    QByteArray inMemory;
    // A first run with the default memory budget gives the result and the progress total to
    // compare against.
    std::uint64_t inMemorySteps = 0;
    {
        WindowFixture f;
        const QString result = f.path(QStringLiteral("out.txt"));
        f.choose({f.file(QStringLiteral("many.txt"), text)}, result);
        f.go();
        inMemory = readFile(result);
        inMemorySteps = f.window.lastProgressTotal;
    }
    WindowFixture f;
    // 256 << 10 is 262144 bytes, a budget that 100000 addresses overrun, so the run has to spill
    // to disk and merge.
    f.window.setMemoryBudget(std::size_t{256} << 10);
    const QString input = f.file(QStringLiteral("many.txt"), text);
    QVERIFY(QDir().mkdir(f.path(QStringLiteral("gone"))));
    const QString planned = f.path(QStringLiteral("gone/out.txt"));
    f.choose({input}, planned);
    // The planned folder goes while the file is read: saving fails at the end.
    f.window.onFileShown = [&](const QString&) { QDir(f.path(QStringLiteral("gone"))).removeRecursively(); };
    f.dialogs.questionAnswers = {true};
    const QString second = f.path(QStringLiteral("second.txt"));
    f.dialogs.saveAnswers = {second};
    f.go();
    QVERIFY(f.window.lastProgressTotal > inMemorySteps);  // the result was merged from spilled runs
    QCOMPARE(f.dialogs.boxes.size(), std::size_t{2});
    QCOMPARE(f.dialogs.boxes[0].kind, ShownBox::Question);
    QVERIFY(f.dialogs.boxes[0].text.startsWith(
        QStringLiteral("Cannot create file \"%1\". No such file or directory.").arg(planned)));
    QCOMPARE(f.dialogs.boxes[1], summaryBox(savedSummary(100000, second)));
    QCOMPARE(readFile(second), inMemory);
    // Each input line ends in LF and each result line in CR LF, one byte more per address, so the
    // result is the input's size plus 100000.
    QCOMPARE(inMemory.size(), text.size() + 100000);
}

// Small files report a count and progress each, thousands a second: a window
// that is busy meanwhile is sent only the newest of each, never a queue that
// would hold its loop for every file it missed.
void WindowTest::reportsWaitingForABusyWindowAreMerged() {
    // Not in lockstep, so the run goes on while the window is busy.
    WindowFixture f(BuiltDonationAccount(), /*lockstep=*/false);
    constexpr int kFiles = 100;
    QStringList files;
    QByteArray expected;
    for (int i = 0; i < kFiles; ++i) {
        const QByteArray address = "a" + QByteArray::number(100 + i) + "@x.k";
        files << f.file(QStringLiteral("%1.txt").arg(i), address);
        expected += address + "\r\n";
    }
    const QString result = f.path(QStringLiteral("out.txt"));
    f.choose(files, result);
    // The window is busy from the first file's name until every file is read
    // and the result written.
    bool waited = false;
    f.window.onFileShown = [&](const QString&) {
        // std::exchange returns the old value and sets true, so only the first file shown blocks.
        // The window's thread then polls every 10 ms, at most 6000 times or 60 seconds, until the
        // result holds every address.
        if (std::exchange(waited, true)) return;
        for (int tries = 0; tries < 6000 && readFile(result) != expected; ++tries) QThread::msleep(10);
    };
    int counts = 0;
    int progressReports = 0;
    bool saving = false;
    int barWhenAllRead = -1;
    f.window.onReport = [&](const QString& report) {
        if (report == QStringLiteral("ShowSaving")) saving = true;
        if (saving) return;
        if (report == QStringLiteral("ShowCount")) ++counts;
        if (report == QStringLiteral("ShowProgress")) {
            ++progressReports;
            barWhenAllRead = pbProgress(f.window)->value();
        }
    };
    f.go();
    QCOMPARE(readFile(result), expected);
    // At most two count reports and two progress reports reach the window before saving for 100
    // files, because reports that waited were merged. The bar still ends full and the count shows
    // 100.
    QVERIFY2(counts <= 2, qPrintable(QString::number(counts)));
    QVERIFY2(progressReports <= 2, qPrintable(QString::number(progressReports)));
    QCOMPARE(laEmailsNo(f.window)->text(), QString::number(kFiles));
    QCOMPARE(barWhenAllRead, pbProgress(f.window)->maximum());
}

// QTEST_MAIN supplies main, which creates the application and runs every test slot. The moc
// include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
