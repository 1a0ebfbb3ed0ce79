/*
 * Recognises HTTP/1.x start lines and reduces a stored head to HttpHead. The head is first split
 * into lines, with continuation lines joined to the field before them. The status is taken from a
 * status line, and the fields are then read case-insensitively. Content codings come first and
 * transfer codings after them, `chunked` is tracked apart from both, conflicting lengths are
 * dropped, and the media type loses its parameters.
 */
#include "formats/webarchive/HttpMessage.h"

#include "base/AsciiCase.h"

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Exactly eight characters, "HTTP/" then digit, '.', digit, so a two-digit version such as
// "HTTP/10.1" fails.
bool isHttpVersion(std::string_view text) {
    return text.size() == 8 && text.starts_with("HTTP/") && isDigit(text[5]) && text[6] == '.' &&
           isDigit(text[7]);
}

// A token's characters (RFC 9110), as a method is written.
bool isTokenChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Each comma-separated token of a list field, in order.
template <class Take>
void forEachListItem(std::string_view value, Take&& take) {
    // An empty item between commas is passed on as an empty token: "gzip, , br" gives "gzip", "",
    // "br".
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        take(trimmed(value.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
}

std::optional<std::uint64_t> decimal(std::string_view text) {
    // At most 18 digits, so value * 10 cannot overflow 64 bits.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

}  // namespace

bool IsHttpStartLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A status line needs the version, a space and three digits; the reason phrase is not checked.
    if (line.starts_with("HTTP/")) {
        return line.size() >= 12 && isHttpVersion(line.substr(0, 8)) && line[8] == ' ' &&
               isDigit(line[9]) && isDigit(line[10]) && isDigit(line[11]);
    }
    const std::size_t space = line.find(' ');
    if (space == 0 || space == std::string_view::npos) return false;
    for (const char c : line.substr(0, space)) {
        if (!isTokenChar(c)) return false;
    }
    const std::size_t last = line.rfind(' ');
    // The version must follow the last space, after the first one: in "GET /x HTTP/1.1" the first
    // space is at 3 and the last at 6.
    return last > space && isHttpVersion(line.substr(last + 1));
}

HttpHead ParseHttpHead(std::string_view head) {
    HttpHead parsed;
    // The fields, folded lines joined to the field they continue.
    std::vector<std::string> fields;
    bool first = true;
    while (!head.empty()) {
        const std::size_t end = head.find('\n');
        std::string_view line = head.substr(0, end);
        head.remove_prefix(end == std::string_view::npos ? head.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            first = false;
            if (line.starts_with("HTTP/") && line.size() >= 12) {
                // The digits are not checked here; a request line leaves status at 0.
                parsed.status = static_cast<unsigned>((line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0'));
            }
        } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !fields.empty()) {
            fields.back().append(" ").append(trimmed(line));
        } else if (!line.empty()) {
            fields.emplace_back(line);
        }
    }
    std::vector<ContentCoding> content;
    std::vector<ContentCoding> transfer;
    bool lengthConflicts = false;
    for (const std::string& field : fields) {
        const std::size_t colon = field.find(':');
        // A line without a colon is skipped.
        if (colon == std::string::npos) continue;
        const std::string name = AsciiLowerCased(trimmed(std::string_view(field).substr(0, colon)));
        const std::string_view value = trimmed(std::string_view(field).substr(colon + 1));
        if (name == "content-encoding") {
            forEachListItem(value, [&](std::string_view token) {
                const ContentCoding coding = ContentCodingNamed(token);
                if (coding != ContentCoding::Identity) content.push_back(coding);
            });
        } else if (name == "transfer-encoding") {
            forEachListItem(value, [&](std::string_view token) {
                // A coding after `chunked` clears it and records Unknown: "chunked, gzip" gives
                // chunked false and transfer codings Unknown, Gzip.
                if (parsed.chunked) {
                    // Only the last coding may be chunked; one after it is
                    // a framing nobody can undo.
                    parsed.chunked = false;
                    transfer.push_back(ContentCoding::Unknown);
                }
                if (AsciiLowerCased(token) == "chunked") {
                    parsed.chunked = true;
                    return;
                }
                const ContentCoding coding = ContentCodingNamed(token);
                if (coding != ContentCoding::Identity) transfer.push_back(coding);
            });
        } else if (name == "content-length") {
            const std::optional<std::uint64_t> length = decimal(value);
            // A value that is not a number, or one that differs from an earlier length, marks a
            // conflict for good, even if a later value is valid.
            if (!length || (parsed.contentLength && parsed.contentLength != length)) lengthConflicts = true;
            parsed.contentLength = length;
        } else if (name == "content-type") {
            parsed.mediaType = AsciiLowerCased(trimmed(value.substr(0, value.find(';'))));
        }
    }
    if (lengthConflicts) parsed.contentLength.reset();
    // Content codings first, then transfer codings, which is the order the header declares for
    // `codings`.
    parsed.codings = content;
    parsed.codings.insert(parsed.codings.end(), transfer.begin(), transfer.end());
    return parsed;
}
