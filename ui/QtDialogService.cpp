#include "QtDialogService.h"

#include "RunDetailsDialog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace {

// Engine texts break lines with CR LF; a message box needs only the LF.
QString withLineFeeds(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

void showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                 const QString& text) {
    QMessageBox box(icon, caption, withLineFeeds(text), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace

std::optional<QStringList> QtDialogService::openFiles(QWidget* parent,
                                                      const OpenFilesDialog& dialog) {
    QFileDialog fileDialog(parent);
    fileDialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt offers several files only among existing ones.
    fileDialog.setFileMode(QFileDialog::ExistingFiles);
    fileDialog.setNameFilters(dialog.nameFilters);
    if (!FOpenDirectory.isEmpty()) fileDialog.setDirectory(FOpenDirectory);
    if (!FOpenFilter.isEmpty()) {
        fileDialog.selectNameFilter(FOpenFilter);
    } else if (!dialog.nameFilters.isEmpty()) {
        fileDialog.selectNameFilter(dialog.nameFilters.first());
    }
    const bool confirmed = fileDialog.exec() == QDialog::Accepted;
    FOpenDirectory = fileDialog.directory().absolutePath();
    FOpenFilter = fileDialog.selectedNameFilter();
    if (!confirmed) return std::nullopt;
    return fileDialog.selectedFiles();
}

std::optional<QString> QtDialogService::saveFile(QWidget* parent, const SaveFileDialog& dialog) {
    QFileDialog fileDialog(parent);
    fileDialog.setAcceptMode(QFileDialog::AcceptSave);
    fileDialog.setFileMode(QFileDialog::AnyFile);
    fileDialog.setOption(QFileDialog::DontConfirmOverwrite);
    fileDialog.setNameFilters(dialog.nameFilters);
    if (!dialog.nameFilters.isEmpty()) fileDialog.selectNameFilter(dialog.nameFilters.first());
    fileDialog.setDefaultSuffix(dialog.defaultSuffix);
    fileDialog.setDirectory(dialog.initialDir);
    if (!dialog.initialName.isEmpty()) fileDialog.selectFile(dialog.initialName);
    if (fileDialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = fileDialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.first();
}

void QtDialogService::showInfo(QWidget* parent, const QString& caption, const QString& text) {
    showMessage(parent, QMessageBox::Information, caption, text);
}

void QtDialogService::showError(QWidget* parent, const QString& caption, const QString& text) {
    showMessage(parent, QMessageBox::Critical, caption, text);
}

void QtDialogService::showRunDetails(QWidget* parent, RunDetailsModel& model,
                                     const std::function<void()>& saveReport) {
    RunDetailsDialog dialog(model, saveReport, parent);
    dialog.exec();
}

SummaryAction QtDialogService::showSummary(QWidget* parent, const QString& caption, const QString& text,
                                           bool offerResult) {
    QMessageBox box(QMessageBox::Information, caption, withLineFeeds(text), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton* open = nullptr;
    QPushButton* show = nullptr;
    if (offerResult) {
        open = box.addButton(QCoreApplication::translate("QtDialogService", "Open result"), QMessageBox::ActionRole);
        show = box.addButton(QCoreApplication::translate("QtDialogService", "Show in folder"), QMessageBox::ActionRole);
    }
    box.setDefaultButton(QMessageBox::Ok);
    // With buttons of other roles beside OK, Qt would not take Escape for OK.
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    if (open && box.clickedButton() == open) return SummaryAction::OpenResult;
    if (show && box.clickedButton() == show) return SummaryAction::ShowInFolder;
    return SummaryAction::Close;
}

bool QtDialogService::askYesNo(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Warning, caption, withLineFeeds(text), QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

bool QtDialogService::openFile(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

bool QtDialogService::showInFolder(const QString& path) {
    // The freedesktop file manager interface selects the file; without a
    // file manager that offers it, the folder is opened.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void QtDialogService::openUrl(const QString& address) {
    // Qt may spell percent escapes of unreserved characters plainly; the
    // address stays equivalent.
    QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
}
