#include "SummaryMessage.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <string>
#include <vector>

namespace {

QString fromEngine(const std::string& text) { return QString::fromLocal8Bit(text); }

// "<count> <what>:" and the names, one per line, the first
// kSummaryNamesShown of them and then how many more: `names` are the first
// of `count`.
QString listParagraph(const std::vector<std::string>& names, std::size_t count, const QString& one,
                      const QString& many) {
    QString text = count == 1 ? one : many.arg(QLocale().toString(qulonglong{count}));
    const std::size_t shown = std::min(names.size(), kSummaryNamesShown);
    for (std::size_t i = 0; i < shown; ++i) text += QStringLiteral("\r\n") + fromEngine(names[i]);
    if (shown < count) {
        text += QStringLiteral("\r\n") +
                QCoreApplication::translate("SummaryMessage", "and %1 more").arg(QLocale().toString(qulonglong{count - shown}));
    }
    return text;
}

}  // namespace

QString SummaryMessage(const RunOutcome& outcome) {
    QStringList paragraphs;
    if (outcome.savedCount > 0) {
        // The count grouped as the locale groups it.
        const QString saved = outcome.savedCount == 1
                                  ? QCoreApplication::translate("SummaryMessage", "1 email was saved in\r\n%1")
                                  : QCoreApplication::translate("SummaryMessage", "%1 emails were saved in\r\n%2")
                                        .arg(QLocale().toString(qulonglong{outcome.savedCount}));
        paragraphs << saved.arg(fromEngine(outcome.resultFileName));
    } else {
        paragraphs << QCoreApplication::translate("SummaryMessage", "No emails were found; the result file was not changed.");
    }
    if (outcome.stopped) paragraphs << QCoreApplication::translate("SummaryMessage", "The run was stopped before all files were read.");
    if (!outcome.unreadableFiles.empty()) {
        paragraphs << listParagraph(outcome.unreadableFiles, outcome.unreadableFiles.size(), QCoreApplication::translate("SummaryMessage", "1 file could not be read and was skipped:"),
                                    QCoreApplication::translate("SummaryMessage", "%1 files could not be read and were skipped:"));
    }
    if (!outcome.incompleteFiles.empty()) {
        paragraphs << listParagraph(outcome.incompleteFiles.shown(), outcome.incompleteFiles.count(),
                                    QCoreApplication::translate("SummaryMessage", "1 file could not be read completely; what was read is included:"),
                                    QCoreApplication::translate("SummaryMessage", "%1 files could not be read completely; what was read is included:"));
    }
    return paragraphs.join(QStringLiteral("\r\n\r\n"));
}
