#pragma once

#include <string>
#include <string_view>
#include <vector>

// Writes the result file's text to an open descriptor: every entry followed
// by CR LF, nothing else. The text goes out in blocks rather than being built
// whole, so a large result does not need its size again in memory. Returns
// false when a write fails.
bool WriteEntries(int fd, const std::vector<std::string_view>& entries);

// Writes the result file's text (see WriteEntries) to the file `name` (relative names against
// the current directory) without ever leaving a half-written result: the text
// goes to a temporary file beside the target, which replaces the target only
// once every byte is written and flushed. A replaced file keeps its permission
// bits (and, where allowed, its owner); a symbolic link writes to its target.
// Throws Failure:
//   Cannot create file "<full path>". <system error text>
//     when the file cannot be created or replaced; nothing changes;
//   Stream write error
//     when writing fails; an existing file keeps its content.
void WriteResultFile(const std::string& name, const std::vector<std::string_view>& entries);
