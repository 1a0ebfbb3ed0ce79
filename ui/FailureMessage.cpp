#include "FailureMessage.h"

#include <QCoreApplication>

namespace {

QString fromEngine(const std::string& text) { return QString::fromLocal8Bit(text); }

}  // namespace

QString FailureMessage(const Failure& failure) {
    const FailureArguments& a = failure.arguments();
    const QString file = fromEngine(a.file);
    const QString reason = fromEngine(SystemErrorText(a.systemError));
    const QString line = QString::number(a.line);
    const QString otherLine = QString::number(a.otherLine);
    switch (failure.kind()) {
    case FailureKind::Text:
        return fromEngine(a.other);
    case FailureKind::OutOfMemory:
        return QCoreApplication::translate("FailureMessage", "Out of memory");
    case FailureKind::StreamWriteError:
        return QCoreApplication::translate("FailureMessage", "Stream write error");
    case FailureKind::StreamReadError:
        return QCoreApplication::translate("FailureMessage", "Stream read error");
    case FailureKind::FileDoesNotExist:
        return QCoreApplication::translate("FailureMessage", "File \"%1\" does not exists.").arg(file);
    case FailureKind::CannotCreateFile:
        return QCoreApplication::translate("FailureMessage", "Cannot create file \"%1\". %2").arg(file, reason);
    case FailureKind::CannotReadFile:
        return QCoreApplication::translate("FailureMessage", "Cannot read file \"%1\". %2").arg(file, reason);
    case FailureKind::CannotReadFileList:
        return QCoreApplication::translate("FailureMessage", "Cannot read the list of files \"%1\". %2").arg(file, reason);
    case FailureKind::ResultIsInput:
        return QCoreApplication::translate("FailureMessage", "The result file \"%1\" is one of the files to be read: \"%2\".").arg(file, fromEngine(a.other));
    case FailureKind::NoPublicSuffixList:
        return QCoreApplication::translate("FailureMessage", "Cannot load the Public Suffix List \"%1\" (install the publicsuffix package)").arg(file);
    case FailureKind::MergeReadAgainDiffers:
        return QCoreApplication::translate("FailureMessage", "Cannot merge \"%1\": it gave other lines when read again").arg(file);
    case FailureKind::MergeLineWithoutCrLf:
        return QCoreApplication::translate("FailureMessage", "Cannot merge \"%1\": line %2 does not end with CR LF").arg(file, line);
    case FailureKind::MergeLineNotAddress:
        return QCoreApplication::translate("FailureMessage", "Cannot merge \"%1\": line %2 is not an e-mail address").arg(file, line);
    case FailureKind::MergeLineRepeated:
        return QCoreApplication::translate("FailureMessage", "Cannot merge \"%1\": line %2 repeats line %3, letter case ignored").arg(file, line, otherLine);
    case FailureKind::MergeLineOutOfOrder:
        if (a.other.empty()) {
            return QCoreApplication::translate("FailureMessage", "Cannot merge \"%1\": line %2 sorts before line %3 in the order of the root locale")
                .arg(file, line, otherLine);
        }
        return QCoreApplication::translate("FailureMessage", "Cannot merge \"%1\": line %2 sorts before line %3 in the order of the locale \"%4\"")
            .arg(file, line, otherLine, fromEngine(a.other));
    }
    return fromEngine(failure.what());
}

QString CurrentFailureMessage() { return FailureMessage(CurrentFailure()); }
