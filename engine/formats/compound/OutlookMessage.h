#pragma once

#include <gsf/gsf-infile.h>

#include <string>

class CompoundWalk;

// Reads the Outlook message whose properties `storage` holds (the root of a
// .msg file, or an attached message's storage) as `name`:
// - every string property, 8-bit (type 001E) and UTF-16 (001F), single or
//   multi-valued, of the message, its recipients (SMTP addresses, display
//   names) and its attachments, as text (transport headers, subject, body and
//   sender included), and every binary property (0102: entry ids, which hold
//   addresses too) as the bytes it holds;
// - the compressed RTF body (PR_RTF_COMPRESSED, 10090102) decompressed;
// - each attachment's data (37010102) as a member "<name> › attachment
//   <file name>" read by content (the long file name 3707, else the short one
//   3704, else the display name 3001, else its number from 1); an attached
//   message (3701000D, a storage) is read as a message under that member, and
//   an attached OLE object's storage as a compound file's streams.
// `depth` is the message's own level below the chosen file.
void ReadOutlookMessage(CompoundWalk& walk, GsfInfile* storage, const std::string& name, unsigned depth);
