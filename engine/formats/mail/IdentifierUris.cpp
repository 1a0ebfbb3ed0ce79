#include "formats/mail/IdentifierUris.h"

#include "base/AsciiCase.h"

#include <array>

namespace {

constexpr std::array<std::string_view, 3> kIdentifierSchemes = {"cid", "mid", "news"};

bool isSchemeByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

}  // namespace

bool HoldsAddressByte(char c) { return c == '-' || c == '.' || c == '@' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'z'); }

bool EndsIdentifierScheme(std::string_view text, std::size_t colon) {
    for (const std::string_view scheme : kIdentifierSchemes) {
        if (colon < scheme.size()) continue;
        const std::size_t begin = colon - scheme.size();
        if (EqualIgnoringAsciiCase(text.substr(begin, scheme.size()), scheme) &&
            (begin == 0 || !isSchemeByte(text[begin - 1]))) {
            return true;
        }
    }
    return false;
}
