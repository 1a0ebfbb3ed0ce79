#include "formats/mail/IdentifierSpans.h"

#include "base/AsciiCase.h"
#include "formats/mail/IdentifierUris.h"

#include <array>
#include <cstring>

namespace {

constexpr std::array<std::string_view, 5> kIdentifierFields = {"Message-ID", "Resent-Message-ID", "In-Reply-To",
                                                               "References", "Content-ID"};

bool isIdentifierField(std::string_view name) {
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    for (const std::string_view field : kIdentifierFields) {
        if (EqualIgnoringAsciiCase(name, field)) return true;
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
                if (!EndsIdentifierScheme(line, colon)) continue;
                std::size_t end = colon + 1;
                while (end < line.size() && HoldsAddressByte(line[end])) ++end;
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
