#include "TerminalText.h"

#include <cstdio>

namespace {

std::string hexEscape(unsigned char byte) {
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    return escaped;
}

// The length of the valid UTF-8 sequence at `i`, or 0.
std::size_t sequenceLength(const std::string& text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

}  // namespace

std::string TerminalSafeText(const std::string& text, bool keepLineFeeds) {
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            const std::size_t length = sequenceLength(text, i);
            // U+0080..U+009F are the C1 controls (C2 80 .. C2 9F).
            const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
            if (length == 0 || c1) {
                safe += hexEscape(byte);
                ++i;
                if (c1) safe += hexEscape(static_cast<unsigned char>(text[i++]));
            } else {
                safe.append(text, i, length);
                i += length;
            }
            continue;
        }
        ++i;
        if (byte >= 0x20 && byte != 0x7F) {
            safe += static_cast<char>(byte);
        } else if (byte == '\n' && keepLineFeeds) {
            safe += '\n';
        } else {
            switch (byte) {
            case '\t': safe += "\\t"; break;
            case '\n': safe += "\\n"; break;
            case '\r': safe += "\\r"; break;
            case 0x1B: safe += "\\e"; break;
            case '\a': safe += "\\a"; break;
            case '\b': safe += "\\b"; break;
            default: safe += hexEscape(byte); break;
            }
        }
    }
    return safe;
}
