#pragma once

#include "io/ByteSource.h"

#include <cstdint>

// How many directory entries the compound file `bytes` (`size` bytes, read
// through readAt) holds, counted from its header, allocation table and the
// directory's sector chain; at most `limit` + 1 are counted. 0 when the chain
// cannot be followed (libgsf then says what is wrong with the file).
//
// libgsf builds its directory with a sorted insert per entry and a recursion
// per sibling link: time grows with the square of the entries, stack with
// their number. Real files hold a few thousand at most; a file that claims
// far more is refused before libgsf sees it.
std::uint64_t CountDirectoryEntries(ByteSource& bytes, std::uint64_t size, std::uint64_t limit);
