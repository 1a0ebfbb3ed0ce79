#pragma once

#include "io/ByteSource.h"
#include "read/ContentFormat.h"

#include <string>

struct ReadContext;

// Reads an Outlook store (.pst, .ost) through libpff. libpff opens files by
// name, so the content is first copied to an unnamed temporary file (at most
// limits.maxSpoolBytes). Every folder's messages are members named by their
// folder path and their number in the folder, from 1 ("mail.pst › Top of
// Personal Folders › Inbox › 17"); a message's properties (headers, sender,
// subject, the plain and HTML bodies, the compressed RTF body decompressed)
// and its recipients are scanned with it, and each attachment is a member of
// it read as content of its own ("… › 17 › report.pdf"), an attached
// message read as a message.
//
// A store libpff cannot open is read as raw bytes and named incomplete; so
// is one larger than the copy may be. An item libpff fails on is skipped and
// the store named incomplete.
void ReadPst(const std::string& displayName, PeekableSource& source, ReadContext& context, unsigned depth);

// Outlook stores for the dispatcher: "!BDN" and a client mark at offset 8.
extern const ContentFormat kPstFormat;
