// vantrel: the window.
#include "QtDialogService.h"
#include "Unit1.h"
#include "WindowTranslation.h"

#include <QApplication>
#include <QCommandLineParser>

#include <csignal>

int main(int argc, char** argv) {
    std::signal(SIGXFSZ, SIG_IGN);  // past a file-size limit a write fails and is reported, not fatal
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.vantrel.Vantrel"));
    // --help and --version print and end before any window opens; every
    // other argument Qt did not take is a file name, as a file manager
    // passes them (Exec=vantrel %F), and "--" ends the options.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Pull e-mail addresses out of files, in a window."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("A file or folder to look in."),
                                 QStringLiteral("[FILE...]"));
    parser.process(application);
    const WindowTranslation translation;  // the system's language
    QtDialogService dialogs;
    TfrmMain frmMain(dialogs);
    frmMain.chooseFromOutside(parser.positionalArguments());
    frmMain.show();
    return QApplication::exec();
}
