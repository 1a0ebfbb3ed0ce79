#include "formats/mail/MailReader.h"

#include "base/AsciiCase.h"
#include "formats/mail/GMimeStreamSource.h"
#include "formats/mail/GObjectRef.h"
#include "formats/mail/IdentifierSpans.h"
#include "formats/mail/IdentifierUriSink.h"
#include "formats/mail/LineUudecoder.h"
#include "formats/mail/MailSourceStream.h"
#include "formats/mail/MailboxPieces.h"
#include "io/PrefixedSource.h"
#include "formats/mail/TransferEncodingDamage.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace {

constexpr std::string_view kMboxMarker = "From ";

// Printable ASCII but the colon, as a field name must be.
bool IsFieldName(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        if (c <= ' ' || c > '~' || c == ':') return false;
    }
    return true;
}

// Takes the first complete line off `text` (without its LF or CR LF); false
// when `text` holds no line end.
bool TakeLine(std::string_view& text, std::string_view& line) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;
    line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    text.remove_prefix(end + 1);
    return true;
}

bool StartsWithHeaderBlock(std::string_view text) {
    std::size_t fields = 0;
    std::string_view line;
    while (TakeLine(text, line) && !line.empty()) {
        if (line.front() == ' ' || line.front() == '\t') {
            if (fields == 0) return false;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return false;
        if (!IsFieldName(line.substr(0, colon))) return false;
        ++fields;
    }
    return fields >= 2;
}

// True when `value` holds an RFC 2047 encoded word ("=?charset?B?text?=" or
// with Q), the only thing in a header that decoding changes.
bool HoldsEncodedWord(std::string_view value) {
    const auto isToken = [](std::string_view token) {
        if (token.empty()) return false;
        for (const char c : token) {
            if (c <= ' ' || c > '~' || c == '?') return false;
        }
        return true;
    };
    for (std::size_t at = value.find("=?"); at != std::string_view::npos;
         at = value.find("=?", at + 2)) {
        const std::size_t charsetEnd = value.find('?', at + 2);
        if (charsetEnd == std::string_view::npos || charsetEnd + 2 >= value.size()) return false;
        const char encoding = AsciiUpper(value[charsetEnd + 1]);
        if ((encoding != 'B' && encoding != 'Q') || value[charsetEnd + 2] != '?') continue;
        const std::size_t textEnd = value.find("?=", charsetEnd + 3);
        if (textEnd == std::string_view::npos) return false;
        const std::string_view charset = value.substr(at + 2, charsetEnd - at - 2);
        const std::string_view text = value.substr(charsetEnd + 3, textEnd - charsetEnd - 3);
        if (isToken(charset) && (text.empty() || isToken(text))) return true;
    }
    return false;
}

// What GMime's parser tells while it builds a message: only that it left
// parts out (nested multiparts beyond its limit) matters here.
class ParserWarnings {
public:
    ParserWarnings() : FOptions(g_mime_parser_options_new()) {
        g_mime_parser_options_set_warning_callback(FOptions, &ParserWarnings::warn, this);
    }
    ~ParserWarnings() { g_mime_parser_options_free(FOptions); }
    ParserWarnings(const ParserWarnings&) = delete;
    ParserWarnings& operator=(const ParserWarnings&) = delete;

    GMimeParserOptions* options() const { return FOptions; }

    bool cutShort = false;

private:
    static void warn(gint64, GMimeParserWarning warning, const gchar*, gpointer self) {
        if (warning == GMIME_CRIT_NESTING_OVERFLOW) static_cast<ParserWarnings*>(self)->cutShort = true;
    }

    GMimeParserOptions* FOptions;
};

void InitGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

void ScanBytes(ContentSink& sink, std::string_view bytes) {
    if (bytes.empty()) return;
    MemorySource text(bytes);
    sink.scanText(text);
}

bool NeedsDecoding(GMimeContentEncoding encoding) {
    return encoding == GMIME_CONTENT_ENCODING_BASE64 ||
           encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
           encoding == GMIME_CONTENT_ENCODING_UUENCODE;
}

bool IsDamaged(GMimeContentEncoding encoding, std::string_view encoded) {
    switch (encoding) {
    case GMIME_CONTENT_ENCODING_BASE64: return Base64IsDamaged(encoded);
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE: return QuotedPrintableIsDamaged(encoded);
    case GMIME_CONTENT_ENCODING_UUENCODE: return UuencodeIsDamaged(encoded);
    default: return false;
    }
}

// A leaf part whose content is decoded rather than scanned as it stands.
struct EncodedPart {
    GMimeContentEncoding encoding;
    std::string name;  // after the message's name: its file name, or "part N"
    std::int64_t begin = -1;  // the encoded bytes in the window; -1 when unknown
    std::int64_t end = -1;
    // The content as GMime holds it, kept only where it is decoded through a
    // stream (ReadEncodedPart), so that the message can go before the part
    // is read.
    GObjectRef<GMimeStream> stream;
};

// What one message holds that is not scanned as it stands.
struct MessageContents {
    std::vector<EncodedPart> encodedParts;  // in the order of their bytes
    std::string decodedHeaders;             // values holding encoded words, one a line
    unsigned leafParts = 0;
};

void CollectDecodedHeaders(GMimeObject* object, std::string& decoded) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    const int count = headers ? g_mime_header_list_get_count(headers) : 0;
    for (int i = 0; i < count; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
        const char* raw = g_mime_header_get_raw_value(header);
        if (!raw || !HoldsEncodedWord(raw)) continue;
        if (const char* value = g_mime_header_get_value(header)) {
            decoded += value;
            decoded += '\n';
        }
    }
}

// Owns a string GMime allocated.
struct GFree {
    void operator()(char* text) const { g_free(text); }
};
using GCharPointer = std::unique_ptr<char, GFree>;

// The decoded values of the fields of a message's header block that GMime
// was not shown (MailSourceWindow), as it gives those it holds.
void CollectLeftOutHeaders(const MailSourceWindow& window, std::int64_t begin, std::int64_t end,
                           GMimeParserOptions* options, std::string& decoded) {
    for (const MailSourceWindow::LeftOutField& field : window.leftOutFields(begin, end)) {
        const std::string_view raw = window.bytes(field.value, field.end);
        if (!HoldsEncodedWord(raw)) continue;
        const GCharPointer unfolded(g_mime_utils_header_unfold(std::string(raw).c_str()));
        const GCharPointer value(g_mime_utils_header_decode_text(options, unfolded.get()));
        if (value) {
            decoded += value.get();
            decoded += '\n';
        }
    }
}

// A base64 or quoted-printable part up to this size is decoded in memory
// at once; a larger one through GMime's filter stream, a block at a time.
constexpr std::size_t kDecodeInMemoryBytes = std::size_t{1} << 20;

bool DecodedInMemory(const EncodedPart& part) {
    return part.begin >= 0 && part.encoding != GMIME_CONTENT_ENCODING_UUENCODE &&
           static_cast<std::size_t>(part.end - part.begin) <= kDecodeInMemoryBytes;
}

void CollectContents(const MailSourceWindow& window, GMimeObject* object, MessageContents& contents) {
    CollectDecodedHeaders(object, contents.decodedHeaders);
    if (GMIME_IS_MESSAGE(object)) {
        if (GMimeObject* body = g_mime_message_get_mime_part(GMIME_MESSAGE(object))) {
            CollectContents(window, body, contents);
        }
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object))) {
            CollectContents(window, GMIME_OBJECT(inner), contents);
        }
    } else if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i) {
            CollectContents(window, g_mime_multipart_get_part(multipart, i), contents);
        }
    } else if (GMIME_IS_PART(object)) {
        GMimePart* part = GMIME_PART(object);
        ++contents.leafParts;
        GMimeDataWrapper* content = g_mime_part_get_content(part);
        if (!content || !NeedsDecoding(g_mime_data_wrapper_get_encoding(content))) return;
        const char* fileName = g_mime_part_get_filename(part);
        EncodedPart encoded{g_mime_data_wrapper_get_encoding(content),
                            fileName && *fileName ? std::string(fileName)
                                                  : "part " + std::to_string(contents.leafParts),
                            -1, -1, {}};
        GMimeStream* stream = g_mime_data_wrapper_get_stream(content);
        if (IsMailSourceStream(stream) && stream->bound_end >= stream->bound_start) {
            const std::int64_t begin = window.rawOffsetOf(stream->bound_start);
            const std::int64_t end = window.rawOffsetOf(stream->bound_end);
            // A part's bytes are never cut by what the view leaves out.
            if (end - begin == stream->bound_end - stream->bound_start) {
                encoded.begin = begin;
                encoded.end = end;
            }
        }
        if (!DecodedInMemory(encoded)) encoded.stream = GObjectRef<GMimeStream>::retained(stream);
        contents.encodedParts.push_back(std::move(encoded));
    }
}

void ReadEncodedPart(const MailSourceWindow& window, const EncodedPart& part, const std::string& name,
                     ReadContext& context, unsigned depth) {
    const GMimeContentEncoding encoding = part.encoding;
    const std::string_view encodedBytes = window.bytes(part.begin, part.end);
    const bool damagedEncoding = part.begin >= 0 && IsDamaged(encoding, encodedBytes);
    context.sink.beginMember(name);
    // The decoded content's URIs that name parts are marked as those of the
    // bytes as they stand are (IdentifierSpans).
    IdentifierUriSink marked(context.sink);
    bool decodedWhole = true;
    if (damagedEncoding && encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
        const std::string decoded = UudecodeLineByLine(encodedBytes);
        MemorySource bytes(decoded);
        PeekableSource member(bytes);
        context.readNestedThrough(marked, name, member, depth + 1);
    } else if (DecodedInMemory(part)) {
        // What GMime's decoding filter does, without a stream and a filter
        // made and dropped for every part.
        GMimeEncoding state;
        g_mime_encoding_init_decode(&state, encoding);
        std::string decoded(g_mime_encoding_outlen(&state, encodedBytes.size()), '\0');
        decoded.resize(g_mime_encoding_step(&state, encodedBytes.data(), encodedBytes.size(), decoded.data()));
        MemorySource bytes(decoded);
        PeekableSource member(bytes);
        context.readNestedThrough(marked, name, member, depth + 1);
    } else {
        GMimeStream* encoded = part.stream.get();
        g_mime_stream_reset(encoded);
        GObjectRef<GMimeStream> decoding(g_mime_stream_filter_new(encoded));
        GObjectRef<GMimeFilter> decoder(g_mime_filter_basic_new(encoding, FALSE));
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(decoding.get()), decoder.get());
        GMimeStreamSource decoded(decoding.get());
        PeekableSource member(decoded);
        context.readNestedThrough(marked, name, member, depth + 1);
        decodedWhole = decoded.complete();
    }
    if (!decodedWhole || damagedEncoding) {
        // Sound base64 holds no '@', so its bytes as they stand can only add
        // the addresses of text that was never encoded (a part mislabelled
        // base64).
        if (encoding == GMIME_CONTENT_ENCODING_BASE64) ScanBytes(context.sink, encodedBytes);
        context.sink.reportIncomplete(name);
    }
    context.sink.endMember();
}

// One step of a parser over a window: a message GMime took whole, with all
// that delivering it needs (no GMime message is held), or where the parse
// ends without one.
struct ParsedMessage {
    enum class Kind {
        Message,      // a message; more may follow
        Last,         // the last message of the window
        MessageThenRest,  // a message (not of a mailbox) followed by bytes GMime left
        Rest,         // no message: the bytes from `begin` on are read as they stand
        Failed,       // the source threw (`failure`); nothing more is delivered
    };
    Kind kind = Kind::Rest;
    std::int64_t begin = 0;  // the message's bytes in the window, [begin, end)
    std::int64_t end = 0;
    MessageContents contents;
    bool cutShort = false;      // GMime left parts out (nested beyond its limit)
    bool overflowed = false;    // Rest: the window could keep no more (MailSourceWindow::overflowed)
    std::uint64_t pulled = 0;   // bytes the window took from its source for this step
    std::exception_ptr failure;

    bool holdsMessage() const { return kind == Kind::Message || kind == Kind::Last || kind == Kind::MessageThenRest; }
};

// GMime's parser over a window of a source, a message at a time.
class MessageParser {
public:
    MessageParser(ByteSource& source, std::size_t maxMessageBytes, bool mailbox)
        : FWindow(std::make_shared<MailSourceWindow>(source, maxMessageBytes, kMaxHeaderFieldBytes, mailbox)),
          FStream(NewMailSourceStream(FWindow)),
          FParser(g_mime_parser_new_with_stream(FStream.get())),
          FMailbox(mailbox) {
        g_mime_parser_set_format(FParser.get(), mailbox ? GMIME_FORMAT_MBOX : GMIME_FORMAT_MESSAGE);
        g_mime_parser_set_persist_stream(FParser.get(), TRUE);
    }

    const std::shared_ptr<MailSourceWindow>& window() const { return FWindow; }

    ParsedMessage next() {
        ParsedMessage parsed;
        FWarnings.cutShort = false;
        GObjectRef<GMimeMessage> message(g_mime_parser_construct_message(FParser.get(), FWarnings.options()));
        parsed.failure = FWindow->takePending();
        parsed.pulled = FWindow->takePulled();
        parsed.begin = FDelivered;
        if (parsed.failure) {
            parsed.kind = ParsedMessage::Kind::Failed;
            return parsed;
        }
        const bool last = g_mime_parser_eos(FParser.get());
        const std::int64_t end = last ? FWindow->end() : FWindow->rawOffsetOf(g_mime_parser_tell(FParser.get()));
        // A mailbox's message GMime ended at the next "From " line is whole,
        // even if the window stopped (overflowed) in what follows it: which
        // message that happens in depends on how far the parser read ahead,
        // so a piece of the mailbox parsed alone would not tell the same.
        const bool stoppedInside = FWindow->overflowed() && (last || !FMailbox);
        if (!message || stoppedInside || end <= FDelivered) {
            parsed.kind = ParsedMessage::Kind::Rest;
            parsed.overflowed = FWindow->overflowed();
            return parsed;
        }
        parsed.kind = last       ? ParsedMessage::Kind::Last
                      : FMailbox ? ParsedMessage::Kind::Message
                                 : ParsedMessage::Kind::MessageThenRest;
        parsed.end = end;
        CollectLeftOutHeaders(*FWindow, parsed.begin, end, FWarnings.options(), parsed.contents.decodedHeaders);
        CollectContents(*FWindow, GMIME_OBJECT(message.get()), parsed.contents);
        parsed.cutShort = FWarnings.cutShort;
        FDelivered = end;
        return parsed;
    }

private:
    std::shared_ptr<MailSourceWindow> FWindow;
    GObjectRef<GMimeStream> FStream;
    GObjectRef<GMimeParser> FParser;
    ParserWarnings FWarnings;
    bool FMailbox;
    std::int64_t FDelivered = 0;  // every byte before this belongs to a message returned
};

// The bytes and the decoded parts of the message `parsed`.
void ReadMessageContent(const MailSourceWindow& window, const ParsedMessage& parsed, const std::string& messageName,
                        ReadContext& context, unsigned depth) {
    IdentifierSpans standingText(context.sink);
    std::int64_t standing = parsed.begin;  // bytes from here on are not delivered yet
    for (const EncodedPart& part : parsed.contents.encodedParts) {
        if (context.sink.stopRequested()) return;
        if (part.begin >= standing && part.end <= parsed.end) {
            standingText.deliver(window.bytes(standing, part.begin));
            const std::string_view last = window.bytes(part.end - 1, part.end);
            standingText.skipped(last.empty() ? '\0' : last.front());
            standing = part.end;
        }
        ReadEncodedPart(window, part, messageName + " › " + part.name, context, depth);
    }
    standingText.deliver(window.bytes(standing, parsed.end));
    ScanBytes(context.sink, parsed.contents.decodedHeaders);
}

// Delivers the message `parsed` (one that holds a message), named `messageName`.
void ReadMessage(const MailSourceWindow& window, const ParsedMessage& parsed, const std::string& messageName,
                 ReadContext& context, unsigned depth) {
    ReadMessageContent(window, parsed, messageName, context, depth);
    if (parsed.cutShort) context.sink.reportIncomplete(messageName);
}

// Where the mbox "From " line begins when `head` starts with a mail client's
// notes (lines of fields: Replied:, Forwarded:) and then a mailbox; npos
// otherwise.
std::size_t MailboxAfterNotes(std::string_view head) {
    std::string_view rest = head;
    std::size_t fields = 0;
    std::string_view line;
    for (std::size_t at = 0; TakeLine(rest, line); at = head.size() - rest.size()) {
        if (line.starts_with(kMboxMarker)) return fields > 0 && StartsWithHeaderBlock(rest) ? at : std::string_view::npos;
        if (line.empty()) return std::string_view::npos;
        if (line.front() == ' ' || line.front() == '\t') {
            if (fields == 0) return std::string_view::npos;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !IsFieldName(line.substr(0, colon))) return std::string_view::npos;
        ++fields;
    }
    return std::string_view::npos;
}

std::string MessageName(const std::string& displayName, bool mailbox, unsigned number) {
    return mailbox ? displayName + " › message " + std::to_string(number) : displayName;
}

// Reads the messages of `source` with one parser on this thread, the first
// numbered `number`.
void ReadMessagesHere(const std::string& displayName, ByteSource& source, ReadContext& context, unsigned depth,
                      std::size_t maxMessageBytes, bool mailbox, unsigned number) {
    MessageParser parser(source, maxMessageBytes, mailbox);
    MailSourceWindow& window = *parser.window();
    for (; !context.sink.stopRequested(); ++number) {
        const std::string messageName = MessageName(displayName, mailbox, number);
        const ParsedMessage parsed = parser.next();
        if (parsed.failure) std::rethrow_exception(parsed.failure);
        // The chosen file's own bytes pay for what its attachments may decode.
        if (depth == 0) context.fileBytesRead += parsed.pulled;
        if (parsed.holdsMessage()) {
            ReadMessage(window, parsed, messageName, context, depth);
            if (parsed.kind == ParsedMessage::Kind::Last) return;
            if (parsed.kind == ParsedMessage::Kind::Message) {
                window.releaseBefore(parsed.end);
                continue;
            }
        }
        // The rest as it stands, read on from the source: what follows a
        // message, what GMime could not make a message of, or a message too
        // large to keep or with a header field too long to parse.
        PrefixedSource rest(window.bytes(parsed.holdsMessage() ? parsed.end : parsed.begin, window.end()), source);
        context.sink.scanText(rest);
        if (parsed.overflowed) context.sink.reportIncomplete(messageName);
        return;
    }
}

// A piece that finds no cut within kMaxPieceBytes (a message that large)
// is not cut: the rest of the mailbox is read by one parser. Pieces are cut
// ahead while those not delivered yet hold less than kBytesAhead; each is
// held twice (as cut, and in its parser's window), so memory holds at most
// 2 * (kBytesAhead + kMaxPieceBytes + a pull) = 36 MiB beyond the message
// being delivered, 2 * kBytesAhead for real mail, and PieceMemory's buffers
// (at most 12 of 2 * (kMailboxPieceBytes + 2 pulls) = 9 MiB).
constexpr std::size_t kMaxPieceBytes = std::size_t{16} << 20;
constexpr std::size_t kBytesAhead = std::size_t{2} << 20;
// Below this message limit a piece (up to a quarter of it, and a pull more)
// could come near the limit itself.
constexpr std::size_t kMinMessageLimitForPieces = std::size_t{1} << 20;

// A piece as cut, followed by the "From " line the next piece starts with.
struct PieceBytes {
    std::string bytes;
    std::size_t size = 0;  // the piece's own
};

struct PieceToParse {
    std::shared_ptr<const PieceBytes> piece;
    std::exception_ptr failure;  // what the source threw after these bytes
};

// The messages a parser made of one piece, for the thread that delivers them.
struct ParsedPiece {
    std::unique_ptr<ByteSource> source;         // the piece's bytes, as its window read them
    std::shared_ptr<MailSourceWindow> window;   // every byte of the piece kept
    std::vector<ParsedMessage> messages;        // up to the last, a Rest or a failure
};

// Runs on a worker: the piece's GMime objects are made and dropped here,
// on the thread whose allocator made them.
ParsedPiece ParsePiece(const PieceToParse& toParse, std::size_t maxMessageBytes, PieceMemory& memory,
                       const std::atomic<bool>& stop) {
    const PieceBytes& piece = *toParse.piece;
    ParsedPiece parsed;
    if (toParse.failure) {
        parsed.source = std::make_unique<ThrowingAfter>(piece.bytes, toParse.failure);
    } else {
        parsed.source = std::make_unique<MemorySource>(piece.bytes);
    }
    MessageParser parser(*parsed.source, maxMessageBytes, true);
    parser.window()->keepIn(memory.take(), piece.bytes.size() + kMailPullBytes);
    const auto size = static_cast<std::int64_t>(piece.size);
    std::uint64_t pulled = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        ParsedMessage message = parser.next();
        if (message.begin >= size && message.kind != ParsedMessage::Kind::Failed) break;  // the next piece's
        // The piece's own bytes are counted, not those of the line after it.
        message.pulled = std::min<std::uint64_t>(message.pulled, piece.size - pulled);
        pulled += message.pulled;
        parsed.messages.push_back(std::move(message));
        if (parsed.messages.back().kind != ParsedMessage::Kind::Message) break;
    }
    parsed.window = parser.window();
    return parsed;
}

// Reads the mailbox `source` (from its first "From " line) in pieces when it
// is larger than one, otherwise with one parser here. Whatever the way, the
// sink is given exactly what one parser gives, on this thread.
void ReadMailbox(const std::string& displayName, ByteSource& source, ReadContext& context, unsigned depth,
                 std::size_t maxMessageBytes, std::size_t pieceBytes) {
    // A piece is kept whole by its window, far below the message limit: its
    // messages are never too large to keep, as a message of a single parser
    // near that limit may be. Larger ones are read on by a single parser.
    const std::size_t maxPieceBytes = std::min(kMaxPieceBytes, maxMessageBytes / 4);
    PieceMemory memory(2 * (pieceBytes + 2 * kMailPullBytes));
    MailboxCutter cutter(source, pieceBytes, maxPieceBytes, memory);
    // The rest, from the bytes taken and not given to a parser yet.
    const auto readOnHere = [&](std::string_view taken, unsigned number) {
        if (cutter.failure()) {
            ThrowingAfter rest(taken, cutter.failure());
            ReadMessagesHere(displayName, rest, context, depth, maxMessageBytes, true, number);
        } else {
            PrefixedSource rest(taken, source);
            ReadMessagesHere(displayName, rest, context, depth, maxMessageBytes, true, number);
        }
    };
    auto first = std::make_shared<PieceBytes>();
    MailboxCutter::Cut cut = cutter.next(first->bytes, first->size);
    if (cut != MailboxCutter::Cut::Piece) {
        readOnHere(cut == MailboxCutter::Cut::Last ? std::string_view(first->bytes) : cutter.held(), 1);
        return;
    }
    std::optional<PieceWorkers<PieceToParse, ParsedPiece>> workers;
    try {
        workers.emplace([maxMessageBytes, &memory](PieceToParse& piece, const std::atomic<bool>& stop) {
            return ParsePiece(piece, maxMessageBytes, memory, stop);
        });
    } catch (const std::system_error&) {
        readOnHere(first->bytes.substr(0, first->size) + std::string(cutter.held()), 1);  // no thread to be had
        return;
    }
    std::deque<std::shared_ptr<PieceBytes>> submitted;  // the pieces not delivered yet
    std::size_t bytesAhead = 0;  // theirs
    const auto submit = [&](std::shared_ptr<PieceBytes> piece, std::exception_ptr failure) {
        bytesAhead += piece->size;
        submitted.push_back(piece);
        workers->submit(PieceToParse{std::move(piece), failure});
    };
    submit(std::move(first), nullptr);
    for (unsigned number = 1;;) {
        while (cut == MailboxCutter::Cut::Piece && (submitted.empty() || bytesAhead < kBytesAhead)) {
            auto piece = std::make_shared<PieceBytes>();
            cut = cutter.next(piece->bytes, piece->size);
            if (cut == MailboxCutter::Cut::Piece || (cut == MailboxCutter::Cut::Last && piece->size > 0)) {
                submit(std::move(piece), cut == MailboxCutter::Cut::Last ? cutter.failure() : nullptr);
            }
        }
        if (workers->pending() == 0) {
            // A message too large to cut around (or a mailbox ending at a cut).
            workers.reset();
            if (cut == MailboxCutter::Cut::TooLong) readOnHere(cutter.held(), number);
            return;
        }
        ParsedPiece piece = workers->take();
        const std::shared_ptr<PieceBytes> bytes = std::move(submitted.front());
        submitted.pop_front();
        bytesAhead -= bytes->size;
        for (const ParsedMessage& parsed : piece.messages) {
            if (context.sink.stopRequested()) return;
            const std::string messageName = MessageName(displayName, true, number);
            if (parsed.failure) std::rethrow_exception(parsed.failure);
            if (depth == 0) context.fileBytesRead += parsed.pulled;
            if (parsed.holdsMessage()) {
                ReadMessage(*piece.window, parsed, messageName, context, depth);
                ++number;
                if (parsed.kind == ParsedMessage::Kind::Last) return;
                continue;
            }
            // The rest as it stands, to the mailbox's end, as one text.
            workers.reset();
            const auto begin = static_cast<std::size_t>(parsed.begin);
            std::string rest = bytes->bytes.substr(begin, bytes->size - std::min(begin, bytes->size));
            for (const auto& later : submitted) rest.append(later->bytes, 0, later->size);
            rest += cutter.held();
            if (cutter.failure()) {
                ThrowingAfter restSource(rest, cutter.failure());
                context.sink.scanText(restSource);
            } else {
                PrefixedSource restSource(rest, source);
                context.sink.scanText(restSource);
            }
            if (parsed.overflowed) context.sink.reportIncomplete(messageName);
            return;
        }
        piece.messages.clear();  // the parts' streams, which hold the window
        memory.giveBack(piece.window->takeMemory());
        memory.giveBack(std::move(bytes->bytes));
    }
}

}  // namespace

bool LooksLikeMail(std::string_view head) {
    if (head.starts_with(kMboxMarker)) {
        std::string_view fromLine;
        return TakeLine(head, fromLine) && StartsWithHeaderBlock(head);
    }
    return StartsWithHeaderBlock(head) || MailboxAfterNotes(head) != std::string_view::npos;
}

void ReadMail(const std::string& displayName, PeekableSource& source, ReadContext& context,
              unsigned depth) {
    ReadMailWithMessageLimit(displayName, source, context, depth, kMaxMessageBytes, kMailboxPieceBytes);
}

void ReadMailWithMessageLimit(const std::string& displayName, PeekableSource& source, ReadContext& context,
                              unsigned depth, std::size_t maxMessageBytes, std::size_t pieceBytes) {
    InitGMime();
    bool mailbox = source.peek(kMboxMarker.size()) == kMboxMarker;
    if (!mailbox) {
        // A client's notes before a mailbox are read as they stand; the
        // mailbox from its first "From " line.
        const std::size_t notes = MailboxAfterNotes(source.peek(kMailFormat.headBytes));
        if (notes != std::string_view::npos) {
            std::string bytes(notes, '\0');
            bytes.resize(source.read(reinterpret_cast<std::uint8_t*>(bytes.data()), notes));
            if (depth == 0) context.fileBytesRead += bytes.size();
            IdentifierSpans(context.sink).deliver(bytes);
            mailbox = true;
        }
    }
    // A mailbox inside another file stays on one thread: its container's
    // reader holds the other.
    if (mailbox && depth == 0 && pieceBytes > 0 && maxMessageBytes >= kMinMessageLimitForPieces) {
        ReadMailbox(displayName, source, context, depth, maxMessageBytes, pieceBytes);
    } else {
        ReadMessagesHere(displayName, source, context, depth, maxMessageBytes, mailbox, 1);
    }
}

// The first KiB: what LooksLikeMail is meant to judge (it reads on through
// more when given more).
const ContentFormat kMailFormat{SignatureKind::FixedOffset, 1024, LooksLikeMail, ReadMail};
