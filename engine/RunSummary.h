#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The end-of-run message, or "" when there is nothing to tell: addresses were
// saved (count and result name), the run was stopped early, and which files
// could not be read, in that order, each part in a paragraph of its own.
std::string RunSummaryText(std::size_t savedCount, const std::string& resultFileName,
                           bool stopped, const std::vector<std::string>& unreadableFiles);
