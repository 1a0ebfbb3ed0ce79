#include "filter/PlausibleAddressFilter.h"

#include "base/AsciiCase.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kMaxLocal = 64;
constexpr std::size_t kMaxDomain = 253;
constexpr std::size_t kMaxAddress = 254;
constexpr std::size_t kMaxLabel = 63;
constexpr std::size_t kMaxRemembered = std::size_t{1} << 16;

constexpr std::uint8_t kForeign = 1;  // never in an address, though the pattern takes it
constexpr std::uint8_t kLabel = 2;    // may be in a domain's label
constexpr std::array<std::uint8_t, 256> kByteKinds = [] {
    std::array<std::uint8_t, 256> kinds{};
    for (const char c : std::string_view("[\\]^`")) kinds[static_cast<unsigned char>(c)] = kForeign;
    for (std::size_t c = 0; c < kinds.size(); ++c) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') kinds[c] = kLabel;
    }
    return kinds;
}();

bool isForeign(char c) { return (kByteKinds[static_cast<unsigned char>(c)] & kForeign) != 0; }
bool isEdge(char c) { return c == '.' || c == '-'; }

// One pass: labels of 1 to 63 label characters, none starting or ending with '-'.
bool validDomain(std::string_view domain) {
    if (domain.empty() || domain.size() > kMaxDomain) return false;
    std::size_t labelLength = 0;
    char previous = '.';
    for (const char c : domain) {
        if (c == '.') {
            if (labelLength == 0 || previous == '-') return false;
            labelLength = 0;
        } else if ((kByteKinds[static_cast<unsigned char>(c)] & kLabel) == 0 || (labelLength == 0 && c == '-') ||
                   ++labelLength > kMaxLabel) {
            return false;
        }
        previous = c;
    }
    return labelLength != 0 && previous != '-';
}

// The 0x20 bit set in every byte: lower case for a letter, the same for a
// digit, '-' and '.', so equal words are equal domains, case ignored.
constexpr std::uint64_t kCaseBits = 0x2020202020202020ull;

// The eight bytes of `text` from `at`, or the rest shifted together (a
// copy of a few bytes into a word would stall the load that follows it).
std::uint64_t foldedWord(std::string_view text, std::size_t at) {
    std::uint64_t word = 0;
    if (text.size() - at >= 8) {
        std::memcpy(&word, text.data() + at, 8);
    } else {
        for (std::size_t k = 0; at + k < text.size(); ++k) {
            word |= std::uint64_t{static_cast<unsigned char>(text[at + k])} << (8 * k);
        }
    }
    return word | kCaseBits;
}

// A hash of a domain's letters, digits, '-' and '.' that ignores case.
std::uint64_t caseFoldedHash(std::string_view domain) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = domain.size();
    for (std::size_t i = 0; i < domain.size(); i += 8) {
        hash = (hash ^ foldedWord(domain, i)) * kMultiplier;
        hash ^= hash >> 29;
    }
    return hash;
}

// Eight bytes at a time, as in AsciiCollationKeys::covers: with the top bit
// of each byte set first, subtracting a bound borrows from no neighbour, and
// the top bit tells the side. A byte's top bit is set in the result when it
// is below 0x80 and within first..last.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kTops = 0x8080808080808080ull;

std::uint64_t bytesWithin(std::uint64_t word, unsigned first, unsigned last) {
    const std::uint64_t low7 = word & ~kTops;
    return ((low7 | kTops) - first * kOnes) & ((0x80 + last) * kOnes - low7) & ~word & kTops;
}

// Each byte's flag moved onto the byte after it in memory; the last byte's
// flag of a word onto the first byte of the next.
std::uint64_t ontoNext(std::uint64_t flags) {
    return std::endian::native == std::endian::little ? flags << 8 : flags >> 8;
}
std::uint64_t ontoNextWord(std::uint64_t flags) {
    return std::endian::native == std::endian::little ? flags >> 56 : flags << 56;
}

// The bytes of `part`, fewer than eight, the rest 'a' (a letter, which no
// check below flags), shifted together: a copy of a few bytes into a word
// would stall the load that follows it.
std::uint64_t paddedWord(std::string_view part) {
    std::uint64_t word = 'a' * kOnes << (8 * part.size());
    for (std::size_t k = 0; k < part.size(); ++k) {
        word |= std::uint64_t{static_cast<unsigned char>(part[k])} << (8 * k);
    }
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// Calls check(word, follows) for each eight bytes of `part` in turn; when
// its size is no multiple of eight, the last word ends with its end and
// overlaps the one before, and `follows` is false for it: no byte pair
// across the two words is new.
template <class Check>
void forEachWord(std::string_view part, Check&& check) {
    if (part.size() < 8) {
        check(paddedWord(part), true);
        return;
    }
    std::uint64_t word;
    std::size_t i = 0;
    for (; i + 8 <= part.size(); i += 8) {
        std::memcpy(&word, part.data() + i, 8);
        check(word, true);
    }
    if (i < part.size()) {
        std::memcpy(&word, part.data() + part.size() - 8, 8);
        check(word, false);
    }
}

// Whether cleaned() keeps `match` whole, for the common match that has
// nothing to cut: eight bytes at a time, without a branch per byte. False
// also when unsure (a domain of more than 63 characters, whose labels are
// not counted here): the full cleaning then decides.
bool keptWhole(std::string_view match, std::size_t at) {
    if (at == 0 || at > kMaxLocal || match.size() == at + 1 || match.size() - at - 1 > kMaxLabel) return false;
    const auto edge = [](char c) { return c == '.' || c == '-'; };
    // The local part: no foreign byte, no doubled dot, no dot at its ends,
    // no hyphen at its start.
    const std::string_view local = match.substr(0, at);
    if (edge(local.front()) || local.back() == '.') return false;
    std::uint64_t bad = 0;
    std::uint64_t previousDots = 0;  // the last word's, for a pair across words
    forEachWord(local, [&](std::uint64_t word, bool follows) {
        const std::uint64_t dots = bytesWithin(word, '.', '.');
        const std::uint64_t afterDot = ontoNext(dots) | (follows ? ontoNextWord(previousDots) : 0);
        bad |= bytesWithin(word, '[', '^') | bytesWithin(word, '`', '`') | (dots & afterDot);
        previousDots = dots;
    });
    if (bad != 0) return false;
    // The domain: only letters, digits, hyphens and dots; no empty label
    // (".."), none starting (".-") or ending ("-.") with a hyphen.
    const std::string_view domain = match.substr(at + 1);
    if (edge(domain.back())) return false;
    previousDots = kTops;  // as if after a dot, so that a leading '.' or '-' counts
    std::uint64_t previousHyphens = 0;
    forEachWord(domain, [&](std::uint64_t word, bool follows) {
        const std::uint64_t dots = bytesWithin(word, '.', '.');
        const std::uint64_t hyphens = bytesWithin(word, '-', '-');
        const std::uint64_t allowed = bytesWithin(word, 'a', 'z') | bytesWithin(word, 'A', 'Z') |
                                      bytesWithin(word, '0', '9') | dots | hyphens;
        const std::uint64_t afterDot = ontoNext(dots) | (follows ? ontoNextWord(previousDots) : 0);
        const std::uint64_t afterHyphen = ontoNext(hyphens) | (follows ? ontoNextWord(previousHyphens) : 0);
        bad |= (allowed ^ kTops) | (afterDot & (dots | hyphens)) | (afterHyphen & dots);
        previousDots = dots;
        previousHyphens = hyphens;
    });
    return bad == 0;
}

}  // namespace

std::string_view PlausibleAddressFilter::cleaned(std::string_view match) {
    const std::size_t at = match.find('@');
    if (at == std::string_view::npos) return {};
    if (keptWhole(match, at)) return match;
    // The local part is looked through once, from its end back to a
    // foreign byte, noting where its last doubled dot is.
    std::size_t begin = at;
    std::size_t lastDoubled = std::string_view::npos;
    while (begin > 0 && !isForeign(match[begin - 1])) {
        --begin;
        if (lastDoubled == std::string_view::npos && match[begin] == '.' && begin + 1 < at && match[begin + 1] == '.') {
            lastDoubled = begin;
        }
    }
    while (begin < at && isEdge(match[begin])) ++begin;
    // A dot-atom of 1 to 64 characters: no trailing or doubled dot (a
    // leading one is cut).
    const std::size_t local = at - begin;
    if (local == 0 || local > kMaxLocal || match[at - 1] == '.' ||
        (lastDoubled != std::string_view::npos && lastDoubled >= begin)) {
        return {};
    }
    std::size_t end = at + 1;
    while (end < match.size() && !isForeign(match[end])) ++end;
    while (end > at + 1 && isEdge(match[end - 1])) --end;
    const std::string_view address = match.substr(begin, end - begin);
    if (address.size() > kMaxAddress || !validDomain(address.substr(local + 1))) return {};
    return address;
}

bool PlausibleAddressFilter::hasRealDomain(std::string_view address) const {
    const std::string_view domain = address.substr(address.find('@') + 1);
    if (domain.size() > kMaxDomain) return false;
    // Asked for every match: the last verdict in the domain's slot first,
    // one cache line, compared a word at a time.
    const std::uint64_t hash = caseFoldedHash(domain);
    Recent& recent = FRecent[hash % FRecent.size()];
    if (recent.hash == hash && recent.length == domain.size()) {
        bool same = true;
        for (std::size_t i = 0; i < domain.size() && same; i += 8) {
            same = foldedWord(domain, i) == foldedWord(std::string_view(recent.text, recent.length), i);
        }
        if (same) return recent.real;
    }
    char lower[kMaxDomain];
    std::transform(domain.begin(), domain.end(), lower, AsciiLower);
    const std::string_view key(lower, domain.size());
    bool real = false;
    if (const auto known = FVerdicts.find(key); known != FVerdicts.end()) {
        real = known->second;
    } else {
        if (FVerdicts.size() >= kMaxRemembered) FVerdicts.clear();
        real = FSuffixes.hasRegistrablePart(key);
        FVerdicts.emplace(key, real);
    }
    if (key.size() <= sizeof recent.text) {
        recent.hash = hash;
        recent.length = static_cast<std::uint8_t>(key.size());
        recent.real = real;
        key.copy(recent.text, key.size());
    }
    return real;
}
