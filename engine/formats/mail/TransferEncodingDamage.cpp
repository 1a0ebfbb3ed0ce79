#include "formats/mail/TransferEncodingDamage.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

// What a byte is in base64 text, by table: every byte of every base64 part is
// looked at.
enum class Base64Byte : unsigned char { Foreign, Letter, Padding, Space };

constexpr std::array<Base64Byte, 256> MakeBase64Table() {
    std::array<Base64Byte, 256> table{};
    for (const char c : std::string_view(
             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")) {
        table[static_cast<unsigned char>(c)] = Base64Byte::Letter;
    }
    table['='] = Base64Byte::Padding;
    for (const char c : std::string_view(" \t\r\n")) {
        table[static_cast<unsigned char>(c)] = Base64Byte::Space;
    }
    return table;
}
constexpr std::array<Base64Byte, 256> kBase64Table = MakeBase64Table();

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// True when a line of `text` starts with `prefix` at or after `from`; sets
// `at` to where that line ends.
bool FindLineStartingWith(std::string_view text, std::string_view prefix, std::size_t from,
                          std::size_t& at) {
    for (std::size_t line = from; line < text.size();) {
        const std::size_t end = text.find('\n', line);
        const std::size_t lineEnd = end == std::string_view::npos ? text.size() : end;
        if (text.substr(line, lineEnd - line).starts_with(prefix)) {
            at = lineEnd;
            return true;
        }
        line = lineEnd + 1;
    }
    return false;
}

}  // namespace

bool Base64IsDamaged(std::string_view encoded) {
    // Before the first padding only letters and white space may stand; the
    // loop has no branch on the bytes, as every byte of every part comes here.
    const std::size_t padding = std::min(encoded.find('='), encoded.size());
    std::size_t letters = 0;
    bool foreign = false;
    for (std::size_t i = 0; i < padding; ++i) {
        const Base64Byte kind = kBase64Table[static_cast<unsigned char>(encoded[i])];
        letters += kind == Base64Byte::Letter;
        foreign |= kind == Base64Byte::Foreign;
    }
    if (foreign) return true;
    // After it, only more padding and white space.
    for (std::size_t i = padding; i < encoded.size(); ++i) {
        const Base64Byte kind = kBase64Table[static_cast<unsigned char>(encoded[i])];
        if (kind == Base64Byte::Letter || kind == Base64Byte::Foreign) return true;
    }
    return letters % 4 == 1;
}

bool QuotedPrintableIsDamaged(std::string_view encoded) {
    for (std::size_t at = encoded.find('='); at != std::string_view::npos;
         at = encoded.find('=', at + 1)) {
        if (at + 2 < encoded.size() && IsHexDigit(encoded[at + 1]) && IsHexDigit(encoded[at + 2])) {
            continue;
        }
        std::size_t next = at + 1;
        while (next < encoded.size() && (encoded[next] == ' ' || encoded[next] == '\t' ||
                                         encoded[next] == '\r')) {
            ++next;
        }
        if (next < encoded.size() && encoded[next] != '\n') return true;
    }
    return false;
}

bool UuencodeIsDamaged(std::string_view encoded) {
    std::size_t beginLineEnd = 0;
    std::size_t endLineEnd = 0;
    if (!FindLineStartingWith(encoded, "begin ", 0, beginLineEnd)) return true;
    if (!FindLineStartingWith(encoded, "end", beginLineEnd, endLineEnd)) return true;
    // Each line between holds at least the characters its length promises.
    std::string_view data = encoded.substr(beginLineEnd, endLineEnd - beginLineEnd);
    while (!data.empty()) {
        const std::size_t end = data.find('\n');
        std::string_view line = data.substr(0, end);
        data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || line.starts_with("end")) continue;
        const std::size_t length = static_cast<unsigned char>(line.front() - 0x20) & 0x3F;
        if (line.size() - 1 < (length + 2) / 3 * 4) return true;
    }
    return false;
}
