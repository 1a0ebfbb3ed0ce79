#pragma once

#include "collect/ShownNames.h"

#include <cstddef>
#include <string>
#include <vector>

// What a finished run has to tell.
struct RunOutcome {
    std::size_t savedCount = 0;
    std::string resultFileName;  // where the addresses went; "" when none were saved
    bool stopped = false;        // stopped before every file was read
    std::vector<std::string> unreadableFiles;
    ShownNames incompleteFiles;  // files or members of containers read in part
};

// The end-of-run message, each part in a paragraph of its own: addresses were
// saved (count and result name) or none were found, the run was stopped
// early, which files could not be read, and which were read only in part.
// Each list names at most kSummaryNamesShown files.
std::string RunSummaryText(const RunOutcome& outcome);
std::string RunSummaryText(std::size_t savedCount, const std::string& resultFileName,
                           bool stopped, const std::vector<std::string>& unreadableFiles,
                           const ShownNames& incompleteFiles = {});

// The summary's line for a run that found no address.
inline constexpr const char* kNothingFoundText = "No emails were found; the result file was not changed.";
