#pragma once

#include "io/ByteSource.h"
#include "read/ContentFormat.h"

#include <string>

struct ReadContext;

// Reads a TNEF stream (winmail.dat, an application/ms-tnef part of a mail,
// a .tnef file), held whole in memory up to 256 MiB (a larger one is read
// as raw bytes and named incomplete). The message's attributes are scanned
// as stored (sender, subject, body, recipient table), its MAPI properties
// as libytnef parses them (8-bit strings as stored, wide strings as text,
// the compressed RTF body decompressed), and each attachment is a member
// "displayName › <its file name>" read as content of its own `depth` + 1
// levels down, its own properties scanned with it.
//
// Each attribute's length and checksum are checked before anything reads
// it. At one that fails, the stream is named incomplete and the rest of its
// bytes are scanned raw; a MAPI block libytnef refuses is scanned as its
// bytes and named too.
void ReadTnef(const std::string& displayName, PeekableSource& source, ReadContext& context, unsigned depth);

// TNEF for the dispatcher: its signature at the first byte.
extern const ContentFormat kTnefFormat;
