#pragma once

#include <string_view>

// The URIs whose rest names a message or a part, not a mailbox: cid:, mid:
// and news: (scheme ignoring case, not preceded by a letter, digit, `+`, `-`
// or `.`), their rest running up to the first byte no address holds.

// A byte of the address pattern's class, or the '@' between its halves.
bool HoldsAddressByte(char c);

// Whether the colon at `colon` of `text` ends one of those schemes; `text`
// is read from the scheme's byte before on, when it has one.
bool EndsIdentifierScheme(std::string_view text, std::size_t colon);

// The most bytes before a colon that EndsIdentifierScheme looks at.
inline constexpr std::size_t kIdentifierSchemeLookBack = 5;
