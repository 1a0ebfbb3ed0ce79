#pragma once

#include "DialogService.h"

// The dialogs and message boxes of the desktop, through Qt.
class QtDialogService : public DialogService {
public:
    std::optional<QStringList> openFiles(QWidget* parent, const OpenFilesDialog& dialog) override;
    std::optional<QString> saveFile(QWidget* parent, const SaveFileDialog& dialog) override;
    void showInfo(QWidget* parent, const QString& caption, const QString& text) override;
    void showError(QWidget* parent, const QString& caption, const QString& text) override;
    void showRunDetails(QWidget* parent, RunDetailsModel& model, const std::function<void()>& saveReport) override;
    SummaryAction showSummary(QWidget* parent, const QString& caption, const QString& text,
                              bool offerResult) override;
    bool askYesNo(QWidget* parent, const QString& caption, const QString& text) override;
    void openUrl(const QString& address) override;
    bool openFile(const QString& path) override;
    bool showInFolder(const QString& path) override;

private:
    // What the open-files dialog remembers from one showing to the next.
    QString FOpenDirectory;
    QString FOpenFilter;
};
