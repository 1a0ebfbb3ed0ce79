#include "formats/html/HtmlReferences.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

struct NamedReference {
    std::string_view name;
    std::string_view numeric;
};

constexpr NamedReference kReferences[] = {
#include "formats/html/HtmlReferenceTable.inc"
};

// The longest name, "CounterClockwiseContourIntegral".
constexpr std::size_t kLongestName = 31;

bool isNameChar(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string_view NumericReferenceFor(std::string_view name) {
    const auto found = std::lower_bound(std::begin(kReferences), std::end(kReferences), name,
                                        [](const NamedReference& row, std::string_view key) { return row.name < key; });
    if (found == std::end(kReferences) || found->name != name) return {};
    return found->numeric;
}

void HtmlReferenceRewriter::rewrite(const std::uint8_t* bytes, std::size_t count, std::string& out) {
    std::size_t at = 0;
    while (at < count) {
        if (FPending.empty()) {
            // Up to the next '&', as it stands.
            const auto* amp = static_cast<const std::uint8_t*>(std::memchr(bytes + at, '&', count - at));
            const std::size_t plain = amp ? static_cast<std::size_t>(amp - (bytes + at)) : count - at;
            out.append(reinterpret_cast<const char*>(bytes + at), plain);
            at += plain;
            if (!amp) return;
            FPending.assign(1, '&');  // not = "&": GCC 12 warns of an overlap there that cannot be
            ++at;
            continue;
        }
        const std::uint8_t c = bytes[at];
        if (isNameChar(c) && FPending.size() <= kLongestName) {
            FPending += static_cast<char>(c);
            ++at;
            continue;
        }
        if (c == ';' && FPending.size() > 1) {
            const std::string_view numeric = NumericReferenceFor(std::string_view(FPending).substr(1));
            if (!numeric.empty()) {
                out += numeric;
                FPending.clear();
                ++at;
                continue;
            }
        }
        // No named reference: the bytes held stand as they are, and this
        // one is looked at afresh (it may start the next reference).
        out += FPending;
        FPending.clear();
    }
}

void HtmlReferenceRewriter::finish(std::string& out) {
    out += FPending;
    FPending.clear();
}
