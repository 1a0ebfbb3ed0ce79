#pragma once

#include <string>
#include <string_view>
#include <vector>

// The result file's text: every entry followed by CR LF, nothing else.
std::string ResultFileText(const std::vector<std::string_view>& entries);

// Writes ResultFileText(entries) to the file `name` (relative names against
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

// Writes all of `text` to an open descriptor, retrying short writes.
// Returns false when a write fails.
bool WriteAll(int fd, std::string_view text);
