#pragma once

#include "io/ByteSource.h"
#include "read/ContentFormat.h"

#include <string>
#include <string_view>

struct ReadContext;

// True when `head` starts with the compound file signature (D0 CF 11 E0 A1
// B1 1A E1): Word, Excel and PowerPoint 97-2003, Outlook .msg, Publisher,
// Visio, MSI and any other OLE2 file.
bool LooksLikeCompoundFile(std::string_view head);

// Reads the compound file `source`, the content of `displayName`, `depth`
// levels below the chosen file, through libgsf. One that holds an Outlook
// message's properties at its root is read as a message (ReadOutlookMessage);
// any other has every stream read as a member "<displayName> › <storage> ›
// <stream>" (CompoundWalk). A source that cannot seek is copied first (its
// first ContentLimits::replayBytes in memory, the rest in an unnamed file, up
// to maxSpoolBytes). Streams, record text and attachments share one budget,
// an archive's of the file's size. A file that libgsf cannot open (damaged
// header, directory or allocation table), whose directory claims more than
// 65,536 entries (CountDirectoryEntries), or that is too large to copy, is
// read as raw bytes and reported incomplete; one whose streams are partly
// damaged, or that reaches its budget, is reported incomplete with what was
// read kept. Never throws for the content's sake.
void ReadCompound(const std::string& displayName, PeekableSource& source, ReadContext& context,
                  unsigned depth);

// Compound files for the dispatcher: the fixed-offset signature.
extern const ContentFormat kCompoundFormat;
