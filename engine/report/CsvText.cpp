#include "report/CsvText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at `i` (1 for ASCII), or 0.
std::size_t sequenceLength(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        point = (point << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and points past U+10FFFF are not UTF-8.
    const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    if (overlong || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return 0;
    return length;
}

void appendHexEscape(std::string& text, unsigned char byte) {
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    text += escaped;
}

// `field` as valid UTF-8 (see AppendCsvField); the same view when nothing changes.
std::string_view validUtf8(std::string_view field, std::string& storage) {
    bool clean = true;
    for (std::size_t i = 0; i < field.size() && clean;) {
        const std::size_t length = sequenceLength(field, i);
        clean = length != 0 && !(field[i] == '\\' && i + 1 < field.size() && field[i + 1] == 'x');
        i += length;
    }
    if (clean) return field;
    storage.clear();
    for (std::size_t i = 0; i < field.size();) {
        const std::size_t length = sequenceLength(field, i);
        if (length == 0 || (field[i] == '\\' && i + 1 < field.size() && field[i + 1] == 'x')) {
            appendHexEscape(storage, static_cast<unsigned char>(field[i]));
            ++i;
        } else {
            storage.append(field, i, length);
            i += length;
        }
    }
    return storage;
}

bool spreadsheetWouldEvaluate(std::string_view field) {
    if (field.empty()) return false;
    switch (field.front()) {
    case '=': case '+': case '-': case '@': case '\t': case '\r': return true;
    default: return false;
    }
}

}  // namespace

void AppendCsvField(std::string& line, std::string_view field, bool first) {
    if (!first) line += ',';
    // Nearly every field (an address, a count) is ASCII with nothing to
    // quote or escape: one look at each byte, then copied as it stands.
    const auto plain = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x80 && c != ',' && c != '"' && c != '\r' && c != '\n' && c != '\\';
    };
    if (!spreadsheetWouldEvaluate(field) && std::all_of(field.begin(), field.end(), plain)) {
        line += field;
        return;
    }
    std::string storage;
    field = validUtf8(field, storage);
    const bool formula = spreadsheetWouldEvaluate(field);
    // A plain loop: find_first_of searches its set once for every byte.
    const auto special = [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; };
    if (!formula && std::none_of(field.begin(), field.end(), special)) {
        line += field;
        return;
    }
    line += '"';
    if (formula) line += '\'';
    for (const char c : field) {
        if (c == '"') line += '"';
        line += c;
    }
    line += '"';
}
