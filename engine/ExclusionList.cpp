/*
 * Holds fragments that mark an address as excluded and tests addresses against them with ASCII
 * case ignored. setFragments keeps the fragments as given, plus an upper-cased copy of each
 * non-empty one. excludes then searches the address for any of those copies, so an empty fragment
 * never excludes anything. linesOf splits text into lines at CR, LF or CRLF.
 */
#include "ExclusionList.h"

#include "AsciiCase.h"

#include <algorithm>

namespace {

std::string foldedUpper(std::string_view text) {
    std::string folded(text);
    std::transform(folded.begin(), folded.end(), folded.begin(), AsciiUpper);
    return folded;
}

// Whether `folded` (already upper-cased) occurs in `text` with ASCII case
// ignored. Addresses and fragments are short, so the plain search wins over
// folding a copy of every address.
bool containsFolded(std::string_view text, std::string_view folded) {
    if (folded.size() > text.size()) return false;
    // last is the final start at which the fragment still fits; for example, text of 5 and a
    // fragment of 3 try starts 0 to 2.
    const std::size_t last = text.size() - folded.size();
    for (std::size_t start = 0; start <= last; ++start) {
        std::size_t i = 0;
        while (i < folded.size() && AsciiUpper(text[start + i]) == folded[i]) ++i;
        if (i == folded.size()) return true;
    }
    return false;
}

}  // namespace

ExclusionList::ExclusionList(std::vector<std::string> fragments) {
    setFragments(std::move(fragments));
}

std::vector<std::string> ExclusionList::linesOf(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A trailing break adds no empty last line: "a\n" gives just "a", while "a\n\nb" gives "a", ""
    // and "b".
    while (start < text.size()) {
        const std::size_t stop = text.find_first_of("\r\n", start);
        if (stop == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, stop - start));
        start = stop + 1;
        // CRLF counts as one break, so "a\r\nb" gives two lines and no empty one between them.
        if (text[stop] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

void ExclusionList::setFragments(std::vector<std::string> fragments) {
    FFragments = std::move(fragments);
    FFolded.clear();
    for (const std::string& fragment : FFragments) {
        if (!fragment.empty()) FFolded.push_back(foldedUpper(fragment));
    }
}

bool ExclusionList::excludes(std::string_view address) const {
    return std::any_of(FFolded.begin(), FFolded.end(), [&](const std::string& fragment) {
        return containsFolded(address, fragment);
    });
}

std::vector<std::string> DefaultExclusionFragments() {
    return {"abuse", "spam", ".gov"};
}
