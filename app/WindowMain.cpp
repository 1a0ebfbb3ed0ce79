// vantrel: the window.
#include "QtDialogService.h"
#include "Unit1.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.vantrel.Vantrel"));
    QtDialogService dialogs;
    TfrmMain frmMain(dialogs);
    frmMain.show();
    return QApplication::exec();
}
