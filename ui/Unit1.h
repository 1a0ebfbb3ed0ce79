#pragma once

#include "BackgroundRun.h"
#include "DialogService.h"
#include "DonationPage.h"
#include "collect/ReadPlaces.h"
#include "match/ExclusionList.h"
#include "progress/RunObserver.h"
#include "ui_Unit1.h"

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PlausibleAddressFilter;

// Vantrel's one window. Its controls come from Unit1.ui. Its thread only
// shows: each extraction runs on a worker (BackgroundRun), whose reports
// arrive here as queued calls. It is the only place where a failure reaches
// the user (the error box).
class TfrmMain : public QWidget, public RunObserver, private Ui::frmMain {
    Q_OBJECT
public:
    // Every dialog and message box goes through `dialogs`, which must outlive
    // the window. The donation picture pays `donationAccount`; when it is
    // empty, the picture only says so.
    explicit TfrmMain(DialogService& dialogs, QString donationAccount = BuiltDonationAccount(),
                      QWidget* parent = nullptr);
    ~TfrmMain() override;

    // A run's reports, delivered on the window thread. The window never
    // waits for the run, so it has no events to process for it.
    void ProcessPendingEvents() override {}
    void ShowFile(const std::string& fileName) override;
    void ShowCount(std::size_t count) override;
    void ShowSummary(const std::string& text) override;
    void ShowProgress(std::uint64_t bytesDone, std::uint64_t bytesTotal) override;
    // From here to the run's end Go reads "Saving…" and is disabled, and the
    // progress bar counts the sorting and writing.
    void ShowSaving() override;
    // Until the first file is shown: how many files the folders held so far,
    // then how many of the names have been checked.
    void ShowListing(std::size_t filesSoFar) override;
    void ShowChecking(std::size_t checked, std::size_t total) override;

    // Names handed in from outside (the command line, a drop): files, and
    // folders standing for the files below them (listed by the run). Made
    // full names, they become the chosen files exactly as a confirmed
    // odFiles choice does; a run in progress keeps its own list.
    void chooseFromOutside(const QStringList& names);

    // A run goes on, or its end waits to be told (runEnded not yet emitted).
    bool running() const { return FRun || FPendingEnding; }

signals:
    // A run has ended and its summary or error box has been closed.
    void runEnded();

protected:
    // For tests: runs from now on go in lockstep (see BackgroundRun).
    void setLockstep(bool on) { FLockstep = on; }
    // For tests: called on the run's thread before each name and folder
    // entry the listing of the next runs takes.
    void setListingProbe(std::function<void()> probe) { FListingProbe = std::move(probe); }
    // For tests: the most the next runs' lists hold in memory before they spill.
    void setMemoryBudget(std::size_t bytes) { FMemoryBudget = bytes; }

    // A close during a run is noted and said in the status line; the window
    // closes once the run ends. A second close asks whether to stop it now.
    void closeEvent(QCloseEvent* event) override;
    // Enter starts a run when Go is enabled; Escape stops a running one.
    void keyPressEvent(QKeyEvent* event) override;
    // Local files dropped anywhere on the window, the fields included.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Handler = void (TfrmMain::*)();

    void FormCreate();
    void edFilesChange();
    void btOpenClick();
    void btSaveClick();
    void btGoClick();
    void Image1Click();
    void memExcludeChange();
    void btDetailsClick();
    void saveFileReport();

    // Run an event handler or any other reaction to the user; runAction is
    // the one place where a failure is caught and shown in the error box, so
    // no exception reaches Qt's event dispatch.
    void runHandler(Handler handler);
    void runAction(const std::function<void()>& action);
    void chooseFiles(const QStringList& files);
    QStringList filesToScan() const;
    void showFailure(const QString& message);
    // The title of every box the window shows: the program's.
    QString boxTitle() const;
    // A status text in the current file's place, cut to the window's width
    // (whole in its tooltip).
    void showStatus(const QString& text);
    void stopRun();
    // A file dialog, with no summary shown while it is open.
    template <class Call>
    auto withFileDialog(Call call);
    void showPendingEnding();
    // The save dialog set to start in the result's folder with its name.
    SaveFileDialog resultSaveDialog() const;
    void showOutcome(const RunOutcome& outcome);
    std::optional<std::string> askAnotherPlace(const std::optional<Failure>& why, std::size_t count);
    void setLabelText(QLabel* label, const QString& text);
    void showCurrentFile(const QString& fileName);
    void placeValueLabels();
    void showFilesCount();
    void fitLabel1();
    void beginRun();
    void runFinished(BackgroundRun::Ending&& ending);
    void endRun();

    DialogService& FDialogs;
    QString FDonationAccount;
    OpenFilesDialog odFiles;
    SaveFileDialog sdSave;
    QString FChosenText;        // what the last choice wrote into edFiles
    // The lines of memExclude, kept current; a run is handed each new one.
    std::shared_ptr<const ExclusionList> FExclusions;
    QString FGoCaption;
    std::unique_ptr<BackgroundRun> FRun;  // the run in progress, if any
    bool FSaving = false;                 // the run has read every file
    bool FCloseRequested = false;
    bool FStopping = false;               // Stop was pressed; the run is ending
    std::size_t FWaitingCount = 0;        // the addresses a failed save keeps
    int FFileDialogsOpen = 0;
    std::optional<BackgroundRun::Ending> FPendingEnding;  // shown once no file dialog is open
    std::function<void()> FListingProbe;
    std::size_t FMemoryBudget = 0;  // 0: the default
    // cbPlausible's filter, made at the first run that asks for it.
    std::unique_ptr<PlausibleAddressFilter> FPlausible;
    // What the last run that ended read, for its Details.
    std::vector<ReadPlace> FLastPlaces;
    bool FLastPlausible = false;
    bool FLockstep = false;
    QLabel* FFilesCount = nullptr;  // "2,000 files" at edFiles' right end
};
