#include "formats/mail/IdentifierSpans.h"

#include "base/AsciiCase.h"

#include <array>
#include <cstring>

namespace {

constexpr std::array<std::string_view, 5> kIdentifierFields = {"Message-ID", "Resent-Message-ID", "In-Reply-To",
                                                               "References", "Content-ID"};
constexpr std::array<std::string_view, 3> kIdentifierSchemes = {"cid", "mid", "news"};

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

bool isIdentifierField(std::string_view name) {
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    for (const std::string_view field : kIdentifierFields) {
        if (equalIgnoringCase(name, field)) return true;
    }
    return false;
}

// A byte of the address pattern's class, or the '@' between its halves.
bool holdsAddressByte(char c) { return c == '-' || c == '.' || c == '@' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'z'); }

bool isSchemeByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

// Whether the colon at `colon` of `text` ends one of the identifier schemes.
bool endsIdentifierScheme(std::string_view text, std::size_t colon) {
    for (const std::string_view scheme : kIdentifierSchemes) {
        if (colon < scheme.size()) continue;
        const std::size_t begin = colon - scheme.size();
        if (equalIgnoringCase(text.substr(begin, scheme.size()), scheme) &&
            (begin == 0 || !isSchemeByte(text[begin - 1]))) {
            return true;
        }
    }
    return false;
}

void scanBytes(ContentSink& sink, std::string_view bytes) {
    if (bytes.empty()) return;
    MemorySource text(bytes);
    sink.scanText(text);
}

}  // namespace

bool IdentifierSpans::classifyLine(std::string_view line) {
    if (!FInHeaders) {
        FBoundaryLine = line.starts_with("--");
        return false;
    }
    std::string_view content = line;
    if (content.ends_with('\n')) content.remove_suffix(1);
    if (content.ends_with('\r')) content.remove_suffix(1);
    if (content.empty() && line.ends_with('\n')) {
        FInHeaders = false;
        FFieldIsIdentifier = false;
        return false;
    }
    if (!content.empty() && (content.front() == ' ' || content.front() == '\t')) return FFieldIsIdentifier;
    const std::size_t colon = content.find(':');
    FFieldIsIdentifier = colon != std::string_view::npos && isIdentifierField(content.substr(0, colon));
    return FFieldIsIdentifier;
}

void IdentifierSpans::deliver(std::string_view bytes) {
    if (!FSink.marksIdentifiers()) {
        scanBytes(FSink, bytes);
        return;
    }
    // The bytes go out in runs of one kind: identifiers or the rest. A run
    // without an '@' holds no match, so it joins the next run whatever its
    // kind: fewer, longer texts to scan.
    std::size_t runStart = 0;
    bool runIsIdentifier = false;
    std::size_t lookedUpTo = 0;  // the run's bytes before this were looked at for an '@'
    bool runHoldsAt = false;
    const auto mark = [&](std::size_t at, bool identifier) {
        if (identifier == runIsIdentifier) return;
        runHoldsAt = runHoldsAt || bytes.substr(lookedUpTo, at - lookedUpTo).find('@') != std::string_view::npos;
        lookedUpTo = at;
        if (at < bytes.size() && !runHoldsAt) {
            runIsIdentifier = identifier;
            return;
        }
        if (at > runStart) {
            if (runIsIdentifier) FSink.beginIdentifiers();
            scanBytes(FSink, bytes.substr(runStart, at - runStart));
            if (runIsIdentifier) FSink.endIdentifiers();
        }
        runStart = at;
        runIsIdentifier = identifier;
        runHoldsAt = false;
    };
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t lineFeed = bytes.find('\n', at);
        const std::size_t lineEnd = lineFeed == std::string_view::npos ? bytes.size() : lineFeed + 1;
        const std::string_view line = bytes.substr(at, lineEnd - at);
        if (FAtLineStart) FLineIsIdentifier = classifyLine(line);
        if (FLineIsIdentifier) {
            mark(at, true);
        } else {
            mark(at, false);
            for (std::size_t colon = line.find(':'); colon != std::string_view::npos; colon = line.find(':', colon + 1)) {
                if (!endsIdentifierScheme(line, colon)) continue;
                std::size_t end = colon + 1;
                while (end < line.size() && holdsAddressByte(line[end])) ++end;
                if (end == colon + 1) continue;
                mark(at + colon + 1, true);
                mark(at + end, false);
                colon = end - 1;
            }
        }
        FAtLineStart = lineFeed != std::string_view::npos;
        if (FAtLineStart && FBoundaryLine) {
            // A part's header block follows a boundary line.
            FInHeaders = true;
            FFieldIsIdentifier = false;
            FBoundaryLine = false;
        }
        at = lineEnd;
    }
    mark(bytes.size(), !runIsIdentifier);
}

void IdentifierSpans::skipped(char previous) {
    FInHeaders = false;
    FAtLineStart = previous == '\n';
    FLineIsIdentifier = false;
    FFieldIsIdentifier = false;
    FBoundaryLine = false;
}
