#pragma once

#include "Pcre2Regex.h"

#include <array>
#include <cstdint>
#include <string_view>

// The address pattern. Its class is pure ASCII: the hyphen, the full stop, the
// digits and every character from 'A' (0x41) to 'z' (0x7A), brackets,
// backslash, caret, underscore and backtick included.
inline constexpr std::string_view kAddressPattern = "[-A-z0-9.]+@[-A-z0-9.]+";

// True for the 70 bytes of the pattern's character class.
inline bool IsAddressByte(std::uint8_t c) {
    return c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'z');
}

// The pattern compiled once per process, anchored: the scanner chooses every
// start position itself (see AddressScanner), and anchoring at compile time
// keeps JIT matching available.
const Pcre2Regex& AnchoredAddressRegex();
