#include "report/CsvText.h"

#include <algorithm>

void AppendCsvField(std::string& line, std::string_view field, bool first) {
    if (!first) line += ',';
    // A plain loop: find_first_of searches its set once for every byte.
    const auto special = [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; };
    if (std::none_of(field.begin(), field.end(), special)) {
        line += field;
        return;
    }
    line += '"';
    for (const char c : field) {
        if (c == '"') line += '"';
        line += c;
    }
    line += '"';
}
