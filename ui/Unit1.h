#pragma once

#include "DialogService.h"
#include "ExclusionList.h"
#include "RunObserver.h"
#include "ui_Unit1.h"

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <string>

class ExtractionRun;

// The donation page's receiving account.
inline constexpr char kDonationAccount[] = "donations@vantrel.org";

// The donation page that the picture opens, spelled exactly as sent.
QString DonationAddress();

// Vantrel's one window. Its controls come from Unit1.ui. It runs extractions
// on the window thread, processing events while a run goes on, and it is the
// only place where a failure reaches the user (the error box).
class TfrmMain : public QWidget, public RunObserver, private Ui::frmMain {
    Q_OBJECT
public:
    // Every dialog and message box goes through `dialogs`, which must outlive
    // the window.
    explicit TfrmMain(DialogService& dialogs, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // What a run asks of the window; called by the run only.
    void ProcessPendingEvents() override;
    void ShowFile(const std::string& fileName) override;
    void ShowCount(std::size_t count) override;
    void ShowSummary(const std::string& text) override;
    void ShowProgress(std::uint64_t bytesDone, std::uint64_t bytesTotal) override;

protected:
    // A close during a run is only noted; the window closes once it returns.
    void closeEvent(QCloseEvent* event) override;

private:
    using Handler = void (TfrmMain::*)();

    void FormCreate();
    void edFilesChange();
    void btOpenClick();
    void btSaveClick();
    void btGoClick();
    void Image1Click();
    void memExcludeChange();

    // Runs an event handler; the one place where its failure is caught and
    // shown in the error box, so no exception reaches Qt's event dispatch.
    void runHandler(Handler handler);
    void showFailure(const std::string& message);
    void setLabelText(QLabel* label, const QString& text);
    void placeValueLabels();
    void fitLabel1();
    void beginRun(ExtractionRun& run);
    void endRun();

    DialogService& FDialogs;
    OpenFilesDialog odFiles;
    SaveFileDialog sdSave;
    ExclusionList FExclusions;  // the lines of memExclude, kept current
    QString FGoCaption;
    ExtractionRun* FRun = nullptr;  // the run in progress, if any
    bool FCloseRequested = false;
};
