#pragma once

#include "io/ByteSource.h"

#include <string>

struct ReadContext;

// Reads what follows a tar header that libarchive could not read (a size of
// -1 or past 2^63 ends its walk), or from a block it took for a damaged
// header on (a member whose size is no number leaves its data to be taken
// so), as GNU tar does: `rest`, the bytes from there, is searched block by
// block for the next valid header
// (IsTarHeader); the blocks skipped are scanned as raw bytes, and from that
// header on the rest is read as a tar again (ReadArchive), its members
// named under `displayName`, `depth` levels below the chosen file. After 8
// such headers nested in one another, the rest is read raw.
void ReadTarAfterBadHeader(const std::string& displayName, ByteSource& rest, ReadContext& context,
                           unsigned depth);
