// vantrel-screenshot FILE [LOCALE]: renders the window, as it opens, to a PNG
// file, in the language of LOCALE (e.g. de_DE; the system's by default) and
// at the scale QT_SCALE_FACTOR asks for. A build helper for the README's
// pictures; it is not installed.
#include "QtDialogService.h"
#include "Unit1.h"
#include "WindowTranslation.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2 && arguments.size() != 3) {
        std::fputs("usage: vantrel-screenshot FILE.png [LOCALE]\n", stderr);
        return 2;
    }
    const QLocale locale = arguments.size() == 3 ? QLocale(arguments.at(2)) : QLocale();
    QLocale::setDefault(locale);
    const WindowTranslation translation(locale);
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
