#pragma once

#include <string>
#include <string_view>

// Text decoded by a format, appended to `out` as UTF-8. A code point that
// UTF-8 cannot hold (a surrogate, one past U+10FFFF) becomes U+FFFD.
void AppendCodePointAsUtf8(char32_t c, std::string& out);

// UTF-16LE code units as UTF-8: a surrogate pair joined, a lone surrogate
// U+FFFD; a trailing odd byte is dropped.
void AppendUtf16LeAsUtf8(std::string_view littleEndian, std::string& out);
