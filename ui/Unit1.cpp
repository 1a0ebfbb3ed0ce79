#include "Unit1.h"

#include "ApplicationTitle.h"
#include "ExtractionRun.h"
#include "Failure.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include <algorithm>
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

template <class Action>
class AtScopeExit {
public:
    explicit AtScopeExit(Action action) : FAction(std::move(action)) {}
    ~AtScopeExit() { FAction(); }
    AtScopeExit(const AtScopeExit&) = delete;
    AtScopeExit& operator=(const AtScopeExit&) = delete;

private:
    Action FAction;
};

// Paths go to the engine in the file system's encoding, and its texts (which
// hold such paths and the system's error texts) come back the same way.
std::string toEngine(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString fromEngine(const std::string& text) { return QString::fromLocal8Bit(text); }

}  // namespace

QString DonationAddress() {
    return QStringLiteral("https://www.paypal.com/cgi-bin/webscr?cmd=_donations&business=") +
           QLatin1StringView(kDonationAccount) +
           QStringLiteral("&lc=AU&currency_code=AUD&bn=PP%2dDonationsBF%3abtn_donateCC_LG%2egif%3aNonHosted");
}

TfrmMain::TfrmMain(DialogService& dialogs, QWidget* parent) : QWidget(parent), FDialogs(dialogs) {
    initWindowResources();
    setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(size());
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
    memExcludeChange();
    edFiles->setFocus();

    connect(edFiles, &QLineEdit::textChanged, this, [this] { runHandler(&TfrmMain::edFilesChange); });
    connect(edSave, &QLineEdit::textChanged, this, [this] { runHandler(&TfrmMain::edFilesChange); });
    connect(btOpen, &QPushButton::clicked, this, [this] { runHandler(&TfrmMain::btOpenClick); });
    connect(btSave, &QPushButton::clicked, this, [this] { runHandler(&TfrmMain::btSaveClick); });
    connect(btGo, &QPushButton::clicked, this, [this] { runHandler(&TfrmMain::btGoClick); });
    connect(Image1, &ClickableImage::clicked, this, [this] { runHandler(&TfrmMain::Image1Click); });
    connect(memExclude, &QPlainTextEdit::textChanged, this,
            [this] { runHandler(&TfrmMain::memExcludeChange); });

    runHandler(&TfrmMain::FormCreate);
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::FormCreate() {
    sdSave.initialDir = QCoreApplication::applicationDirPath();
    setLabelText(Label1, QStringLiteral("If you find Vantrel a valuable software and would like "
                                        "to help towards developing it, \r\n"
                                        "I welcome donations through Paypal"));
    fitLabel1();
}

void TfrmMain::edFilesChange() {
    // Go stays enabled during a run: it is the Stop button then.
    btGo->setEnabled(FRun != nullptr || (!edFiles->text().isEmpty() && !edSave->text().isEmpty()));
}

void TfrmMain::btOpenClick() {
    const std::optional<QStringList> chosen = FDialogs.openFiles(this, odFiles);
    if (!chosen) return;
    odFiles.files = *chosen;
    QString text;
    for (const QString& name : odFiles.files) text += name + QStringLiteral("\r\n");
    edFiles->setText(text);
}

void TfrmMain::btSaveClick() {
    const std::optional<QString> chosen = FDialogs.saveFile(this, sdSave);
    if (chosen) edSave->setText(*chosen);
}

void TfrmMain::btGoClick() {
    if (FRun) {
        FRun->requestStop();
        return;
    }
    // The run keeps its own copy of the names: a later confirmation of
    // odFiles is for the next run.
    std::vector<std::string> files;
    files.reserve(static_cast<std::size_t>(odFiles.files.size()));
    for (const QString& name : odFiles.files) files.push_back(toEngine(name));
    ExtractionRun run(std::move(files), FExclusions, [this] { return toEngine(edSave->text()); },
                      *this, kWindowReportInterval);
    const AtScopeExit runEnds([this] { endRun(); });
    beginRun(run);
    run.execute();
}

void TfrmMain::Image1Click() { FDialogs.openUrl(DonationAddress()); }

void TfrmMain::memExcludeChange() {
    FExclusions.setFragments(ExclusionList::linesOf(memExclude->toPlainText().toStdString()));
}

void TfrmMain::ProcessPendingEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TfrmMain::ShowFile(const std::string& fileName) {
    setLabelText(laCurrentFile, fromEngine(fileName));
}

void TfrmMain::ShowCount(std::size_t count) { setLabelText(laEmailsNo, QString::number(count)); }

void TfrmMain::ShowSummary(const std::string& text) {
    FDialogs.showInfo(this, QStringLiteral("Info"), fromEngine(text));
}

void TfrmMain::ShowProgress(std::uint64_t bytesDone, std::uint64_t bytesTotal) {
    const int maximum = pbProgress->maximum();
    const double share = bytesTotal == 0 ? 1.0
                                        : static_cast<double>(std::min(bytesDone, bytesTotal)) /
                                              static_cast<double>(bytesTotal);
    pbProgress->setValue(static_cast<int>(share * maximum));
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (FRun) {
        FCloseRequested = true;
        event->ignore();
        return;
    }
    event->accept();
}

void TfrmMain::runHandler(Handler handler) {
    try {
        (this->*handler)();
    } catch (const Failure& failure) {
        showFailure(failure.what());
    } catch (const std::bad_alloc&) {
        showFailure("Out of memory");
    } catch (const std::exception& error) {
        showFailure(error.what());
    }
    if (FCloseRequested && !FRun) {
        FCloseRequested = false;
        close();
    }
}

void TfrmMain::showFailure(const std::string& message) {
    FDialogs.showError(this, ApplicationTitle(QCoreApplication::applicationFilePath()),
                       fromEngine(FailureDisplayText(message)));
}

void TfrmMain::setLabelText(QLabel* label, const QString& text) {
    label->setText(text);
    if (label != Label1) label->adjustSize();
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

void TfrmMain::beginRun(ExtractionRun& run) {
    FRun = &run;
    btGo->setText(QStringLiteral("Stop"));
    btGo->setEnabled(true);
    pbProgress->setValue(0);
    pbProgress->show();
}

void TfrmMain::endRun() {
    FRun = nullptr;
    btGo->setText(FGoCaption);
    pbProgress->hide();
    edFilesChange();
}
