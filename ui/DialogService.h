#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;
class RunDetailsModel;

// The open-files dialog as the window keeps it: how it is set up, and the full
// names of its last confirmed choice (empty until the first confirmation).
struct OpenFilesDialog {
    QStringList nameFilters;  // the first one is selected at first use
    QStringList files;
};

// The save-file dialog's set-up. It never asks before an existing file is
// replaced, and it opens in `initialDir` every time it is shown, with
// `initialName` (when not empty) as the name.
struct SaveFileDialog {
    QStringList nameFilters;
    QString defaultSuffix;  // added to a name typed without one
    QString initialDir;
    QString initialName;
};

// What the user chose in the summary box.
enum class SummaryAction { Close, OpenResult, ShowInFolder };

// Everything modal the window shows, and the one call that leaves the program.
// The window never opens a dialog or a message box itself, so tests can answer
// them; QtDialogService is the real thing.
class DialogService {
public:
    virtual ~DialogService() = default;

    // The full names of the chosen files, in the dialog's order, or nothing
    // when the user cancels.
    virtual std::optional<QStringList> openFiles(QWidget* parent, const OpenFilesDialog& dialog) = 0;
    // The chosen full file name, or nothing when the user cancels.
    virtual std::optional<QString> saveFile(QWidget* parent, const SaveFileDialog& dialog) = 0;
    // Information icon, one OK button, the text selectable; returns when it
    // is closed.
    virtual void showInfo(QWidget* parent, const QString& caption, const QString& text) = 0;
    // The run's summary: as showInfo, and when `offerResult`, beside OK the
    // buttons "Open result" and "Show in folder"; returns the one pressed
    // (Escape closes it).
    virtual SummaryAction showSummary(QWidget* parent, const QString& caption, const QString& text,
                                      bool offerResult) = 0;
    // Warning icon, Yes and No buttons; true for Yes.
    virtual bool askYesNo(QWidget* parent, const QString& caption, const QString& text) = 0;
    // Stop icon, one OK button, every other window of the program disabled.
    virtual void showError(QWidget* parent, const QString& caption, const QString& text) = 0;
    // The Details of a run's summary (RunDetailsDialog): a table over
    // `model`, and a save button that calls `saveReport`; returns when it is
    // closed.
    virtual void showRunDetails(QWidget* parent, RunDetailsModel& model, const std::function<void()>& saveReport) = 0;
    // Opens `address` in the default web browser; a failure is ignored.
    virtual void openUrl(const QString& address) = 0;
    // Opens the file `path` with the user's default application for it;
    // false when no application could be started.
    virtual bool openFile(const QString& path) = 0;
    // Shows the file `path` selected in the file manager, else its folder;
    // false when neither could be shown.
    virtual bool showInFolder(const QString& path) = 0;
};
