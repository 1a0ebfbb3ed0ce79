#include "run/RunSummary.h"

#include <algorithm>

namespace {

// "<count> <noun> ...:" and the names, one per line, the first
// kSummaryNamesShown of them and then how many more there are: `names` are
// the first of `count`.
std::string listParagraph(const std::vector<std::string>& names, std::size_t count, const char* one,
                          const char* many) {
    std::string text = count == 1 ? std::string(one) : std::to_string(count) + many;
    const std::size_t shown = std::min(names.size(), kSummaryNamesShown);
    for (std::size_t i = 0; i < shown; ++i) text += "\r\n" + names[i];
    if (shown < count) text += "\r\nand " + std::to_string(count - shown) + " more";
    return text;
}

}  // namespace

std::string RunSummaryText(const RunOutcome& outcome) {
    return RunSummaryText(outcome.savedCount, outcome.resultFileName, outcome.stopped,
                          outcome.unreadableFiles, outcome.incompleteFiles);
}

std::string RunSummaryText(std::size_t savedCount, const std::string& resultFileName,
                           bool stopped, const std::vector<std::string>& unreadableFiles,
                           const ShownNames& incompleteFiles) {
    std::vector<std::string> paragraphs;
    if (savedCount > 0) {
        paragraphs.push_back(std::to_string(savedCount) + " emails were saved in\r\n" + resultFileName);
    } else {
        paragraphs.emplace_back(kNothingFoundText);
    }
    if (stopped) paragraphs.emplace_back("The run was stopped before all files were read.");
    if (!unreadableFiles.empty()) {
        paragraphs.push_back(listParagraph(unreadableFiles, unreadableFiles.size(), "1 file could not be read and was skipped:",
                                           " files could not be read and were skipped:"));
    }
    if (!incompleteFiles.empty()) {
        paragraphs.push_back(listParagraph(incompleteFiles.shown(), incompleteFiles.count(),
                                           "1 file could not be read completely; what was read is included:",
                                           " files could not be read completely; what was read is included:"));
    }
    std::string summary;
    for (const std::string& paragraph : paragraphs) {
        if (!summary.empty()) summary += "\r\n\r\n";
        summary += paragraph;
    }
    return summary;
}
