#include "RunSummary.h"

std::string RunSummaryText(std::size_t savedCount, const std::string& resultFileName,
                           bool stopped, const std::vector<std::string>& unreadableFiles) {
    std::vector<std::string> paragraphs;
    if (savedCount > 0) {
        paragraphs.push_back(std::to_string(savedCount) + " emails were saved in\r\n" + resultFileName);
    }
    if (stopped) paragraphs.emplace_back("The run was stopped before all files were read.");
    if (!unreadableFiles.empty()) {
        std::string text = unreadableFiles.size() == 1
                               ? std::string("1 file could not be read and was skipped:")
                               : std::to_string(unreadableFiles.size()) +
                                     " files could not be read and were skipped:";
        for (const std::string& name : unreadableFiles) text += "\r\n" + name;
        paragraphs.push_back(std::move(text));
    }
    std::string summary;
    for (const std::string& paragraph : paragraphs) {
        if (!summary.empty()) summary += "\r\n\r\n";
        summary += paragraph;
    }
    return summary;
}
