#include "Unit1.h"

#include "ApplicationTitle.h"
#include "FailureMessage.h"
#include "filter/PlausibleAddressFilter.h"
#include "report/RunReports.h"
#include "RunDetailsModel.h"
#include "FileListText.h"
#include "ResultFileCheck.h"
#include "SummaryMessage.h"
#include "SaveDialogFolder.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <new>
#include <utility>
#include <vector>

// Q_INIT_RESOURCE must be used outside any namespace; the window's picture
// lives in a static library, whose resource initialiser nothing else pulls in.
static void initWindowResources() { Q_INIT_RESOURCE(vantrel); }

namespace {

// The gap a value label keeps from the longer of the captions to its left.
constexpr int kValueLabelGap = 6;
// Label1 gives up half a point at a time, down to this, until it fits.
constexpr double kLabel1SmallestPointSize = 6.0;
// The progress bar's range once the run knows what it has to do.
constexpr int kProgressSteps = 1000;
// The chosen files the field's tooltip names, after their count.
constexpr qsizetype kFilesInToolTip = 20;

// A message as the error box shows it: a full stop is added unless it ends
// in one or in a character below it.
QString FailureDisplayText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
    return message;
}

// Rich text, so a tooltip wraps instead of running off the screen; a name
// may break after each "/" (a zero-width space there), and every name is
// escaped, so it shows as it stands.
QString wrappingToolTip(const QStringList& lines) {
    QStringList escaped;
    escaped.reserve(lines.size());
    for (const QString& line : lines) {
        escaped.push_back(line.toHtmlEscaped().replace(u'/', QStringLiteral("/\u200B")));
    }
    return QStringLiteral("<p>") + escaped.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
}

// Paths go to the engine in the file system's encoding, and its texts (which
// hold such paths and the system's error texts) come back the same way.
std::string toEngine(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString fromEngine(const std::string& text) { return QString::fromLocal8Bit(text); }

// The local files a drag carries; empty for anything else (text, web links).
QStringList localFilesOf(const QMimeData* data) {
    QStringList names;
    if (!data || !data->hasUrls()) return names;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) names.push_back(url.toLocalFile());
    }
    return names;
}

}  // namespace

TfrmMain::TfrmMain(DialogService& dialogs, QString donationAccount, QWidget* parent)
    : QWidget(parent), FDialogs(dialogs), FDonationAccount(std::move(donationAccount)) {
    initWindowResources();
    setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(size());
    // The installed theme icon where there is one, else the built-in copy.
    setWindowIcon(QIcon::fromTheme(QStringLiteral("org.vantrel.Vantrel"),
                                   QIcon(QStringLiteral(":/vantrel/org.vantrel.Vantrel.png"))));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        screen->availableGeometry()));
    }
    odFiles.nameFilters = property("odFilesFilter").toString().split(QStringLiteral(";;"));
    sdSave.nameFilters = property("sdSaveFilter").toString().split(QStringLiteral(";;"));
    sdSave.defaultSuffix = property("sdSaveDefaultExt").toString();
    FGoCaption = btGo->text();
    for (QLabel* caption : {laFileToLookIn, Label6, laCurrentFile_Label, laEmailsNumber_Label, Label2}) {
        caption->adjustSize();
    }
    placeValueLabels();
    FFilesCount = new QLabel(edFiles);
    FFilesCount->setObjectName(QStringLiteral("laFilesCount"));
    FFilesCount->setForegroundRole(QPalette::PlaceholderText);
    FFilesCount->hide();
    memExcludeChange();
    edFiles->setFocus();

    connect(edFiles, &QLineEdit::textChanged, this, [this] {
        runHandler(&TfrmMain::edFilesChange);
        showFilesCount();
    });
    connect(edSave, &QLineEdit::textChanged, this, [this] {
        runHandler(&TfrmMain::edFilesChange);
        // The run reads the field when it saves.
        if (FRun) FRun->setResultFileName(toEngine(ResultFileNameOf(edSave->text())));
    });
    connect(btOpen, &QPushButton::clicked, this, [this] { runHandler(&TfrmMain::btOpenClick); });
    connect(btSave, &QPushButton::clicked, this, [this] { runHandler(&TfrmMain::btSaveClick); });
    connect(btGo, &QPushButton::clicked, this, [this] { runHandler(&TfrmMain::btGoClick); });
    connect(Image1, &ClickableImage::clicked, this, [this] { runHandler(&TfrmMain::Image1Click); });
    connect(memExclude, &QPlainTextEdit::textChanged, this,
            [this] { runHandler(&TfrmMain::memExcludeChange); });
    connect(btDetails, &QPushButton::clicked, this, [this] { runHandler(&TfrmMain::btDetailsClick); });

    // The fields take dropped text as usual, but dropped files are the
    // window's: they choose the files to look in.
    setAcceptDrops(true);
    for (QWidget* field : std::initializer_list<QWidget*>{edFiles, edSave, memExclude->viewport()}) {
        field->installEventFilter(this);
    }

    runHandler(&TfrmMain::FormCreate);
}

// A run still going is stopped and waited for before the controls go.
TfrmMain::~TfrmMain() { FRun.reset(); }

void TfrmMain::FormCreate() {
    sdSave.initialDir = SaveDialogStartFolder(QCoreApplication::applicationDirPath());
    QGuiApplication::setApplicationDisplayName(boxTitle());
    setLabelText(Label1, tr("If you find Vantrel a valuable software and would like "
                            "to help towards developing it, \r\n"
                            "I welcome donations through Paypal"));
    fitLabel1();
}

void TfrmMain::edFilesChange() {
    // During a run Go is the Stop button, until there is nothing left to stop.
    if (FRun) {
        btGo->setEnabled(!FSaving);
        return;
    }
    btGo->setEnabled(!edFiles->text().isEmpty() && !edSave->text().isEmpty());
}

template <class Call>
auto TfrmMain::withFileDialog(Call call) {
    ++FFileDialogsOpen;
    struct Closed {
        TfrmMain* window;
        ~Closed() {
            --window->FFileDialogsOpen;
            // A run that ended meanwhile is told now, once, after this dialog.
            if (window->FFileDialogsOpen == 0 && window->FPendingEnding) {
                QMetaObject::invokeMethod(window, [w = window] { w->runAction([w] { w->showPendingEnding(); }); },
                                          Qt::QueuedConnection);
            }
        }
    } closed{this};
    return call();
}

SaveFileDialog TfrmMain::resultSaveDialog() const {
    SaveFileDialog dialog = sdSave;
    const QString result = ResultFileNameOf(edSave->text());
    if (!result.isEmpty()) {
        const QFileInfo info(result);
        if (info.dir().exists()) {
            dialog.initialDir = info.absolutePath();
            dialog.initialName = info.fileName();
        }
    }
    return dialog;
}

void TfrmMain::btOpenClick() {
    const std::optional<QStringList> chosen = withFileDialog([&] { return FDialogs.openFiles(this, odFiles); });
    if (chosen) chooseFiles(*chosen);
}

void TfrmMain::chooseFiles(const QStringList& files) {
    odFiles.files = files;
    edFiles->setText(FileListText(odFiles.files));
    FChosenText = edFiles->text();
}

QStringList TfrmMain::filesToScan() const {
    // What the field shows is what is scanned: the choice as it was made
    // (names holding a line break included) until the text is edited.
    const QString text = edFiles->text();
    return text == FChosenText ? odFiles.files : FileNamesOfText(text);
}

void TfrmMain::chooseFromOutside(const QStringList& names) {
    // Folders stay folders here: the run lists them on its own thread, so a
    // big one never holds up the window.
    QStringList files;
    for (const QString& name : names) {
        if (name.isEmpty()) continue;
        std::error_code error;
        const std::filesystem::path path = std::filesystem::absolute(toEngine(name).c_str(), error);
        files.push_back(error ? name : fromEngine(path.lexically_normal().string()));
    }
    if (!files.isEmpty()) chooseFiles(files);
}

void TfrmMain::btSaveClick() {
    const SaveFileDialog dialog = resultSaveDialog();
    const std::optional<QString> chosen = withFileDialog([&] { return FDialogs.saveFile(this, dialog); });
    if (chosen) edSave->setText(*chosen);
}

void TfrmMain::btGoClick() {
    if (FRun) {
        if (!FSaving) stopRun();
        return;
    }
    // The run keeps its own copy of the names: a later choice is for the
    // next run.
    const QStringList names = filesToScan();
    // A result that cannot be written is told now, before anything is read.
    const QString resultFileName = ResultFileNameOf(edSave->text());
    if (const std::optional<QString> problem = ResultFileProblem(resultFileName, names)) {
        showFailure(*problem);
        return;
    }
    std::vector<std::string> files;
    files.reserve(static_cast<std::size_t>(names.size()));
    for (const QString& name : names) files.push_back(toEngine(name));
    const bool plausible = cbPlausible->isChecked();
    if (plausible && !FPlausible) FPlausible = std::make_unique<PlausibleAddressFilter>();
    FLastPlaces.clear();
    FLastPlausible = plausible;
    btDetails->setEnabled(false);
    FWaitingCount = 0;
    beginRun();
    FRun = std::make_unique<BackgroundRun>(
        this, *this, std::move(files), FExclusions, toEngine(resultFileName),
        RunExtras{plausible ? FPlausible.get() : nullptr, {}, {}, true},
        [this](const std::optional<Failure>& why, std::size_t count) {
            std::optional<std::string> other;
            runAction([&] { other = askAnotherPlace(why, count); });
            return other;
        },
        [this](BackgroundRun::Ending&& ending) { runAction([&] { runFinished(std::move(ending)); }); }, FLockstep,
        FListingProbe, FMemoryBudget);
}

std::optional<std::string> TfrmMain::askAnotherPlace(const std::optional<Failure>& why, std::size_t count) {
    QString reason = why ? FailureMessage(*why) : tr("Choose the file to save the result in.");
    FWaitingCount = count;
    for (;;) {
        const QString kept = count == 1 ? tr("The email found is kept. Save it in another file?\r\nNo discards it.")
                                        : tr("The %1 emails found are kept. Save them in another file?\r\n"
                                             "No discards them.")
                                              .arg(QLocale().toString(qulonglong{count}));
        const QString question = FailureDisplayText(reason) + QStringLiteral("\r\n\r\n") + kept;
        if (!FDialogs.askYesNo(this, boxTitle(), question)) return std::nullopt;
        const SaveFileDialog dialog = resultSaveDialog();
        const std::optional<QString> chosen = FDialogs.saveFile(this, dialog);
        if (!chosen) continue;
        const QString name = ResultFileNameOf(*chosen);
        if (const std::optional<QString> problem = ResultFileProblem(name, {})) {
            reason = *problem;
            continue;
        }
        // The field says where the result went.
        edSave->setText(name);
        return toEngine(name);
    }
}

void TfrmMain::Image1Click() {
    if (FDonationAccount.isEmpty()) {
        FDialogs.showInfo(this, boxTitle(), tr("This copy of Vantrel was built without a donation account."));
        return;
    }
    FDialogs.openUrl(DonationAddress(FDonationAccount));
}

void TfrmMain::memExcludeChange() {
    FExclusions = std::make_shared<const ExclusionList>(
        ExclusionList::linesOf(memExclude->toPlainText().toStdString()));
    if (FRun) FRun->setExclusions(FExclusions);
}

void TfrmMain::btDetailsClick() {
    RunDetailsModel model(FLastPlaces, FLastPlausible);
    FDialogs.showRunDetails(this, model, [this] { runAction([this] { saveFileReport(); }); });
}

void TfrmMain::saveFileReport() {
    // Beside the result, named after it.
    const SaveFileDialog result = resultSaveDialog();
    const QString stem = QFileInfo(result.initialName).completeBaseName();
    const SaveFileDialog dialog{{tr("CSV Files (*.csv)"), tr("All Files (*)")}, QStringLiteral("csv"),
                                result.initialDir, stem.isEmpty() ? QString() : stem + QStringLiteral("-files.csv")};
    const std::optional<QString> chosen = withFileDialog([&] { return FDialogs.saveFile(this, dialog); });
    if (chosen) WriteFileReport(toEngine(*chosen), FLastPlaces);
}

void TfrmMain::ShowFile(const std::string& fileName) {
    // Once Stop or a close was asked for, the status line keeps saying so.
    if (FStopping || FCloseRequested) return;
    showCurrentFile(fromEngine(fileName));
}

void TfrmMain::ShowCount(std::size_t count) { setLabelText(laEmailsNo, QLocale().toString(qulonglong{count})); }

void TfrmMain::ShowSummary(const std::string& text) {
    FDialogs.showInfo(this, boxTitle(), fromEngine(text));
}

void TfrmMain::ShowListing(std::size_t filesSoFar) {
    if (!FRun || FStopping || FCloseRequested) return;
    showStatus(tr("Listing folders: %1 files found").arg(QLocale().toString(qulonglong{filesSoFar})));
}

void TfrmMain::ShowChecking(std::size_t checked, std::size_t total) {
    if (!FRun || FStopping || FCloseRequested) return;
    showStatus(tr("Checking names: %1 of %2")
                   .arg(QLocale().toString(qulonglong{checked}), QLocale().toString(qulonglong{total})));
}

void TfrmMain::showStatus(const QString& text) {
    const int available = btOpen->geometry().right() + 1 - laCurrentFile->x();
    setLabelText(laCurrentFile, laCurrentFile->fontMetrics().elidedText(text, Qt::ElideRight, available));
    if (laCurrentFile->width() > available) laCurrentFile->resize(available, laCurrentFile->height());
    laCurrentFile->setToolTip(laCurrentFile->text() == text ? QString() : wrappingToolTip({text}));
}

void TfrmMain::stopRun() {
    if (!FRun || FSaving) return;
    FRun->requestStop();
    FStopping = true;
    showStatus(tr("Stopping…"));
}

void TfrmMain::ShowSaving() {
    if (!FRun) return;
    FSaving = true;
    btGo->setText(tr("Saving…"));
    btGo->setEnabled(false);
    if (pbProgress->maximum() == 0) pbProgress->setRange(0, kProgressSteps);
    pbProgress->setValue(0);
}

void TfrmMain::ShowProgress(std::uint64_t bytesDone, std::uint64_t bytesTotal) {
    if (pbProgress->maximum() == 0) pbProgress->setRange(0, kProgressSteps);
    const int maximum = pbProgress->maximum();
    const double share = bytesTotal == 0 ? 1.0
                                        : static_cast<double>(std::min(bytesDone, bytesTotal)) /
                                              static_cast<double>(bytesTotal);
    pbProgress->setValue(static_cast<int>(share * maximum));
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (!FRun) {
        event->accept();
        return;
    }
    event->ignore();
    if (!FCloseRequested) {
        FCloseRequested = true;
        showStatus(FSaving ? tr("Closing once the result is saved") : tr("Closing after this run — Stop ends it now"));
        return;
    }
    // Once saving has begun a stop changes nothing: the close waits for it.
    if (FSaving || FStopping) return;
    if (FDialogs.askYesNo(this, boxTitle(),
                          tr("Stop the run now and close? What was found so far is saved."))) {
        stopRun();
    }
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!FRun && btGo->isEnabled()) btGo->click();
        break;
    case Qt::Key_Escape:
        if (FRun && !FSaving) stopRun();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    if (!localFilesOf(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event) {
    const QStringList names = localFilesOf(event->mimeData());
    if (names.isEmpty()) return;
    event->acceptProposedAction();
    chooseFromOutside(names);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (localFilesOf(drag->mimeData()).isEmpty()) break;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList names = localFilesOf(drop->mimeData());
        if (names.isEmpty()) break;
        // One file dropped on the result field names the result; anything
        // else dropped anywhere is files to look in.
        if (watched == edSave && names.size() == 1 && !QFileInfo(names.first()).isDir()) {
            drop->acceptProposedAction();
            edSave->setText(QFileInfo(names.first()).absoluteFilePath());
            return true;
        }
        dropEvent(drop);
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmMain::runHandler(Handler handler) {
    runAction([this, handler] { (this->*handler)(); });
}

void TfrmMain::runAction(const std::function<void()>& action) {
    try {
        action();
    } catch (...) {
        showFailure(CurrentFailureMessage());
    }
}

QString TfrmMain::boxTitle() const { return ApplicationTitle(QCoreApplication::applicationFilePath()); }

void TfrmMain::showFailure(const QString& message) {
    FDialogs.showError(this, boxTitle(), FailureDisplayText(message));
}

void TfrmMain::showOutcome(const RunOutcome& outcome) {
    const QString resultFileName = fromEngine(outcome.resultFileName);
    switch (FDialogs.showSummary(this, boxTitle(), SummaryMessage(outcome), outcome.savedCount > 0)) {
    case SummaryAction::OpenResult:
        if (!FDialogs.openFile(resultFileName)) {
            FDialogs.showInfo(this, boxTitle(),
                              tr("No program to open the result was found. The result is in:\r\n%1").arg(resultFileName));
        }
        break;
    case SummaryAction::ShowInFolder:
        if (!FDialogs.showInFolder(resultFileName)) {
            FDialogs.showInfo(this, boxTitle(),
                              tr("No file manager was found to show the result. The result is in:\r\n%1").arg(resultFileName));
        }
        break;
    case SummaryAction::Close:
        break;
    }
}

void TfrmMain::setLabelText(QLabel* label, const QString& text) {
    label->setText(text);
    if (label != Label1) label->adjustSize();
}

void TfrmMain::showCurrentFile(const QString& fileName) {
    if (FStopping) return;
    // A long name is cut in its middle, keeping where it starts and the
    // file's own name, so that it ends with the buttons' column; the tooltip
    // holds it whole. The label shows plain text; the tooltip, which Qt may
    // take for rich text, is escaped.
    const int available = btOpen->geometry().right() + 1 - laCurrentFile->x();
    setLabelText(laCurrentFile,
                 laCurrentFile->fontMetrics().elidedText(fileName, Qt::ElideMiddle, available));
    if (laCurrentFile->width() > available) {
        laCurrentFile->resize(available, laCurrentFile->height());
    }
    laCurrentFile->setToolTip(wrappingToolTip({fileName}));
}

void TfrmMain::showFilesCount() {
    // More than one name: their number at the field's right end, greyed as
    // a placeholder is, and in the tooltip above the first names.
    const QStringList names = filesToScan();
    if (names.size() < 2) {
        FFilesCount->hide();
        edFiles->setTextMargins(0, 0, 0, 0);
        edFiles->setToolTip(QString());
        return;
    }
    const QString count = tr("%1 files").arg(QLocale().toString(names.size()));
    FFilesCount->setText(count);
    FFilesCount->adjustSize();
    const int width = FFilesCount->width() + kValueLabelGap;
    FFilesCount->move(edFiles->width() - width, (edFiles->height() - FFilesCount->height()) / 2);
    FFilesCount->show();
    edFiles->setTextMargins(0, 0, width, 0);
    QStringList lines{count};
    lines.append(names.mid(0, kFilesInToolTip));
    if (names.size() > kFilesInToolTip) lines.push_back(QStringLiteral("\u2026"));
    edFiles->setToolTip(wrappingToolTip(lines));
}

void TfrmMain::placeValueLabels() {
    // The values keep their column unless a caption in this font reaches it.
    const int captionsEnd = std::max(laCurrentFile_Label->geometry().right(),
                                     laEmailsNumber_Label->geometry().right());
    const int column = std::max(laCurrentFile->x(), captionsEnd + 1 + kValueLabelGap);
    laCurrentFile->move(column, laCurrentFile->y());
    laEmailsNo->move(column, laEmailsNo->y());
}

void TfrmMain::fitLabel1() {
    // Label1 keeps its box, centred in the window; a wide font gives up size
    // rather than have the text clipped at the window's edges.
    QFont font = Label1->font();
    while (Label1->sizeHint().width() > Label1->width() &&
           font.pointSizeF() - 0.5 >= kLabel1SmallestPointSize) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        Label1->setFont(font);
    }
    Label1->resize(Label1->width(), Label1->sizeHint().height());
}

void TfrmMain::beginRun() {
    FSaving = false;
    FStopping = false;
    setLabelText(laEmailsNo, QStringLiteral("0"));
    btGo->setText(tr("Stop"));
    btGo->setEnabled(true);
    // Busy until the run knows its sizes: folders are still being listed.
    pbProgress->setRange(0, 0);
    pbProgress->show();
}

// A run over many files ends with a place for each: moved, never copied, so
// the window does not stall at the end of a long run.
void TfrmMain::runFinished(BackgroundRun::Ending&& ending) {
    endRun();  // the worker has ended: this waits for nothing
    if (ending.outcome) {
        FLastPlaces = std::move(ending.places);
        btDetails->setEnabled(true);
    }
    if (ending.discarded) setLabelText(laEmailsNo, QStringLiteral("0"));
    // The summary waits for a file dialog the user has open.
    FPendingEnding = std::move(ending);
    if (FFileDialogsOpen == 0) showPendingEnding();
}

void TfrmMain::showPendingEnding() {
    if (!FPendingEnding) return;
    const BackgroundRun::Ending ending = std::move(*FPendingEnding);
    FPendingEnding.reset();
    if (ending.outcome) {
        showOutcome(*ending.outcome);
    } else if (ending.discarded) {
        FDialogs.showInfo(this, boxTitle(),
                          FWaitingCount == 1 ? tr("The email found was discarded; no result was written.")
                                             : tr("The %1 emails found were discarded; no result was written.")
                                                   .arg(QLocale().toString(qulonglong{FWaitingCount})));
    } else if (ending.failure) {
        showFailure(FailureMessage(*ending.failure));
    }
    emit runEnded();
    if (std::exchange(FCloseRequested, false)) close();
}

void TfrmMain::endRun() {
    FRun.reset();
    FSaving = false;
    FStopping = false;
    btGo->setText(FGoCaption);
    pbProgress->hide();
    edFilesChange();
}
