// vantrel-screenshot FILE: renders the window, as it opens, to a PNG file.
// A build helper for the README's picture; it is not installed.
#include "QtDialogService.h"
#include "Unit1.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2) {
        std::fputs("usage: vantrel-screenshot FILE.png\n", stderr);
        return 2;
    }
    QtDialogService dialogs;
    TfrmMain frmMain(dialogs);
    frmMain.show();
    QApplication::processEvents();
    if (!frmMain.grab().save(arguments.at(1), "PNG")) {
        std::fprintf(stderr, "vantrel-screenshot: cannot write %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    return 0;
}
