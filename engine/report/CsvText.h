#pragma once

#include <string>
#include <string_view>

// Appends `field` to `line` as RFC 4180 writes it: as it stands, or between
// double quotes (each inner one doubled) when it holds a comma, a double
// quote, a carriage return or a line feed. A field after the first goes
// behind a comma. Two things are made safe on the way, for every field:
//  - the file stays valid UTF-8: a byte that is not part of a valid UTF-8
//    sequence is written as the four characters `\xNN` (upper-case hex), and
//    so is a backslash followed by `x` (`\x5C`), so that two distinct names
//    never read alike;
//  - a field a spreadsheet would evaluate (one starting with `=`, `+`, `-`,
//    `@`, a tab or a carriage return) gets a single quote `'` in front and
//    goes between double quotes, so it stays text.
void AppendCsvField(std::string& line, std::string_view field, bool first = false);

// Ends a record as RFC 4180 does, with CR LF.
inline void EndCsvRecord(std::string& text) { text += "\r\n"; }
