#pragma once

#include <string>
#include <string_view>
#include <vector>

// The addresses of `bytes` found the plain way: every byte taken as a Latin-1
// character and the text turned into UTF-8, then an unanchored UTF-8 search
// resumed at the end of each match. Slow on long runs, but the definition of
// the matches that the scanner's shortcuts must keep.
std::vector<std::string> ReferenceAddresses(std::string_view bytes);

// UTF-16 text (after its byte-order mark) as the scanner reads it, the plain
// way: one byte per whole unit, ASCII units as themselves, every other unit
// (the mark included) 0x80.
std::string ReferenceNarrowed(std::string_view utf16);
