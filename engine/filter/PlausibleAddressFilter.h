#pragma once

#include "filter/PublicSuffixList.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

// Turns a match of the address pattern into an address a person can write
// to, or drops it (--plausible). The pattern's class takes in `[`, `\`, `]`,
// `^` and `` ` `` (all between Z and a) and a sentence's full stop; none
// belongs in a real address, so:
//  - the local part keeps what follows the last of those five characters,
//    the domain what precedes the first of them;
//  - a leading run of `.` and `-` is cut from the local part, a trailing run
//    of them from the domain;
//  - what is left must be a dot-atom local part of 1 to 64 characters (no
//    leading, trailing or doubled dot), a domain of at most 253 characters
//    in labels of 1 to 63 letters, digits and hyphens that neither start nor
//    end with a hyphen, 254 characters in all;
//  - and the domain must end in a public suffix with a label before it.
// The cleaned address is always a part of the match, so no copy is made.
// One filter serves one thread at a time: it remembers its verdicts.
class PlausibleAddressFilter {
public:
    // Throws Failure when the Public Suffix List cannot be loaded.
    PlausibleAddressFilter() = default;

    // The match cut and checked in form only (cheap, run on every match);
    // empty when nothing valid remains.
    static std::string_view cleaned(std::string_view match);

    // Whether the domain of `address`, a cleaned() result (its domain only
    // letters, digits, '-' and '.'), ends in a public suffix with a label
    // before it. The list is asked once per domain: addresses outnumber
    // their domains by far.
    bool hasRealDomain(std::string_view address) const;

    // Both: the address to keep, or empty.
    std::string_view plausible(std::string_view match) const {
        const std::string_view address = cleaned(match);
        return !address.empty() && hasRealDomain(address) ? address : std::string_view();
    }

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };

    PublicSuffixList FSuffixes;
    // Lower-case domains and the list's verdict; emptied when it holds
    // kMaxRemembered, so that a flood of distinct domains cannot grow it.
    mutable std::unordered_map<std::string, bool, TextHash, std::equal_to<>> FVerdicts;
    // A slot per hash of a domain, case ignored: the last domain of up to
    // 46 characters looked up there, lower case, and its verdict.
    struct Recent {
        std::uint64_t hash = 0;
        std::uint8_t length = 0;  // 0: empty (a domain is never empty)
        bool real = false;
        char text[46] = {};
    };
    mutable std::array<Recent, 1024> FRecent{};
};
