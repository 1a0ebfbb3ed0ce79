#pragma once

#include "io/ByteSource.h"
#include "read/ContentFormat.h"
#include "read/ReadContext.h"

#include <cstddef>
#include <string>
#include <string_view>

// True when `head` (the first bytes of a content, up to about 1 KiB) starts
// with a header block by its form, whatever the fields are named (mail
// clients put their own notes first: Replied:, Forwarded:, FCC:): at least
// two fields, every complete line up to the first empty one being a field
// ("Name: value", the name printable ASCII without a colon or space) or a
// folded continuation; or an mbox "From " line followed by such a block.
// Text that merely looks like this is read as mail all the same, which gives
// exactly its bytes when no field asks for a decoding.
bool LooksLikeMail(std::string_view head);

// The largest single message read as mail. Memory holds one message at a
// time, so this bounds what a mailbox of any size costs. Mail servers refuse
// far smaller messages (25 MB to 150 MB is the common range), so a message
// above 256 MiB is not real mail; it and the rest of its mailbox are read as
// raw bytes and reported incomplete.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{256} << 20;

// The longest header field (folded lines together) handed to GMime, whose
// parser takes each field whole at a cost out of proportion to its length.
// Real fields stay far below it (a long References field runs to some KiB).
inline constexpr std::size_t kMaxHeaderFieldBytes = std::size_t{1} << 20;

// Reads the message or mbox mailbox (when the content starts with "From ")
// `source`, the content of `displayName`, `depth` levels below the chosen
// file, through GMime, a message at a time, and delivers to the sink:
// - the bytes of each message as they stand, except the content of parts
//   with a base64, quoted-printable or uuencode transfer encoding; so a
//   message with nothing encoded gives exactly what its raw bytes give;
// - each such part decoded, read as a member through context.readNested, named
//   "<name> › <file name>" or "<name> › part N" (N counting the message's
//   leaf parts from 1), where <name> is `displayName` for a message and
//   "<displayName> › message M" for the M-th message of a mailbox;
// - the header values that hold encoded words, decoded, once per message.
// A part whose encoding is damaged gives what decodes (and, for base64, its
// bytes as they stand: text mislabelled base64) and is reported incomplete;
// what decodes from a uuencoded line shorter than it says never joins the
// next line's bytes. A message GMime cannot take whole (nested beyond its
// limit, a header field longer than kMaxHeaderFieldBytes, larger than the
// message limit) is reported incomplete, and what it could not take is read
// as it stands. Returns early once the sink asks to stop. Never throws for
// the content's sake; what the source throws passes on.
void ReadMail(const std::string& displayName, PeekableSource& source, ReadContext& context,
              unsigned depth);

// A chosen file's mbox mailbox larger than this is parsed in pieces of at
// least this size, cut at "From " lines, on two threads; what the sink is
// given, and in what order, stays exactly what one parser gives. Pieces this
// small stay in the processor's caches while they are cut, parsed and
// delivered, and their memory is reused without faults.
inline constexpr std::size_t kMailboxPieceBytes = std::size_t{256} << 10;

// ReadMail with other bounds than kMaxMessageBytes on a single message and
// kMailboxPieceBytes on a piece of a mailbox (0: one parser, on this thread).
void ReadMailWithMessageLimit(const std::string& displayName, PeekableSource& source,
                              ReadContext& context, unsigned depth, std::size_t maxMessageBytes,
                              std::size_t pieceBytes = kMailboxPieceBytes);

// Mail for the dispatcher: a fixed-offset signature (LooksLikeMail: header
// lines from the first byte), read by ReadMail.
extern const ContentFormat kMailFormat;
