#include "formats/mail/MailReader.h"

#include "base/AsciiCase.h"
#include "formats/mail/GMimeStreamSource.h"
#include "formats/mail/GObjectRef.h"
#include "formats/mail/IdentifierSpans.h"
#include "formats/mail/IdentifierUriSink.h"
#include "formats/mail/LineUudecoder.h"
#include "formats/mail/MailSourceStream.h"
#include "io/PrefixedSource.h"
#include "formats/mail/TransferEncodingDamage.h"

#include <gmime/gmime.h>

#include <memory>
#include <mutex>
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

// A base64 or quoted-printable part up to this size is decoded in memory
// at once; a larger one through GMime's filter stream, a block at a time.
constexpr std::size_t kDecodeInMemoryBytes = std::size_t{1} << 20;

// A leaf part whose content is decoded rather than scanned as it stands.
struct EncodedPart {
    GMimeDataWrapper* content;  // owned by the message
    std::string name;
    std::int64_t begin = -1;  // the encoded bytes in the window; -1 when unknown
    std::int64_t end = -1;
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

void CollectContents(const MailSourceWindow& window, GMimeObject* object, const std::string& messageName,
                     MessageContents& contents) {
    CollectDecodedHeaders(object, contents.decodedHeaders);
    if (GMIME_IS_MESSAGE(object)) {
        if (GMimeObject* body = g_mime_message_get_mime_part(GMIME_MESSAGE(object))) {
            CollectContents(window, body, messageName, contents);
        }
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object))) {
            CollectContents(window, GMIME_OBJECT(inner), messageName, contents);
        }
    } else if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i) {
            CollectContents(window, g_mime_multipart_get_part(multipart, i), messageName, contents);
        }
    } else if (GMIME_IS_PART(object)) {
        GMimePart* part = GMIME_PART(object);
        ++contents.leafParts;
        GMimeDataWrapper* content = g_mime_part_get_content(part);
        if (!content || !NeedsDecoding(g_mime_data_wrapper_get_encoding(content))) return;
        const char* fileName = g_mime_part_get_filename(part);
        EncodedPart encoded{content,
                            messageName + " › " +
                                (fileName && *fileName ? std::string(fileName)
                                                       : "part " + std::to_string(contents.leafParts))};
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
        contents.encodedParts.push_back(std::move(encoded));
    }
}

void ReadEncodedPart(const MailSourceWindow& window, const EncodedPart& part, ReadContext& context,
                     unsigned depth) {
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(part.content);
    const std::string_view encodedBytes = window.bytes(part.begin, part.end);
    const bool damagedEncoding = part.begin >= 0 && IsDamaged(encoding, encodedBytes);
    context.sink.beginMember(part.name);
    // The decoded content's URIs that name parts are marked as those of the
    // bytes as they stand are (IdentifierSpans).
    IdentifierUriSink marked(context.sink);
    bool decodedWhole = true;
    if (damagedEncoding && encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
        const std::string decoded = UudecodeLineByLine(encodedBytes);
        MemorySource bytes(decoded);
        PeekableSource member(bytes);
        context.readNestedThrough(marked, part.name, member, depth + 1);
    } else if (part.begin >= 0 && encoding != GMIME_CONTENT_ENCODING_UUENCODE &&
               encodedBytes.size() <= kDecodeInMemoryBytes) {
        // What GMime's decoding filter does, without a stream and a filter
        // made and dropped for every part.
        GMimeEncoding state;
        g_mime_encoding_init_decode(&state, encoding);
        std::string decoded(g_mime_encoding_outlen(&state, encodedBytes.size()), '\0');
        decoded.resize(g_mime_encoding_step(&state, encodedBytes.data(), encodedBytes.size(), decoded.data()));
        MemorySource bytes(decoded);
        PeekableSource member(bytes);
        context.readNestedThrough(marked, part.name, member, depth + 1);
    } else {
        GMimeStream* encoded = g_mime_data_wrapper_get_stream(part.content);
        g_mime_stream_reset(encoded);
        GObjectRef<GMimeStream> decoding(g_mime_stream_filter_new(encoded));
        GObjectRef<GMimeFilter> decoder(g_mime_filter_basic_new(encoding, FALSE));
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(decoding.get()), decoder.get());
        GMimeStreamSource decoded(decoding.get());
        PeekableSource member(decoded);
        context.readNestedThrough(marked, part.name, member, depth + 1);
        decodedWhole = decoded.complete();
    }
    if (!decodedWhole || damagedEncoding) {
        // Sound base64 holds no '@', so its bytes as they stand can only add
        // the addresses of text that was never encoded (a part mislabelled
        // base64).
        if (encoding == GMIME_CONTENT_ENCODING_BASE64) ScanBytes(context.sink, encodedBytes);
        context.sink.reportIncomplete(part.name);
    }
    context.sink.endMember();
}

// Delivers the message whose bytes are [begin, end) of the window.
void ReadMessage(const MailSourceWindow& window, GMimeMessage* message, GMimeParserOptions* options,
                 std::int64_t begin, std::int64_t end, const std::string& messageName,
                 ReadContext& context, unsigned depth) {
    MessageContents contents;
    CollectLeftOutHeaders(window, begin, end, options, contents.decodedHeaders);
    CollectContents(window, GMIME_OBJECT(message), messageName, contents);
    IdentifierSpans standingText(context.sink);
    std::int64_t standing = begin;  // bytes from here on are not delivered yet
    for (const EncodedPart& part : contents.encodedParts) {
        if (context.sink.stopRequested()) return;
        if (part.begin >= standing && part.end <= end) {
            standingText.deliver(window.bytes(standing, part.begin));
            const std::string_view last = window.bytes(part.end - 1, part.end);
            standingText.skipped(last.empty() ? '\0' : last.front());
            standing = part.end;
        }
        ReadEncodedPart(window, part, context, depth);
    }
    standingText.deliver(window.bytes(standing, end));
    ScanBytes(context.sink, contents.decodedHeaders);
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
    ReadMailWithMessageLimit(displayName, source, context, depth, kMaxMessageBytes);
}

void ReadMailWithMessageLimit(const std::string& displayName, PeekableSource& source,
                              ReadContext& context, unsigned depth, std::size_t maxMessageBytes) {
    InitGMime();
    ContentSink& sink = context.sink;
    bool mailbox = source.peek(kMboxMarker.size()) == kMboxMarker;
    if (!mailbox) {
        // A client's notes before a mailbox are read as they stand; the
        // mailbox from its first "From " line.
        const std::size_t notes = MailboxAfterNotes(source.peek(kMailFormat.headBytes));
        if (notes != std::string_view::npos) {
            std::string bytes(notes, '\0');
            bytes.resize(source.read(reinterpret_cast<std::uint8_t*>(bytes.data()), notes));
            if (depth == 0) context.fileBytesRead += bytes.size();
            IdentifierSpans(sink).deliver(bytes);
            mailbox = true;
        }
    }
    const auto window =
        std::make_shared<MailSourceWindow>(source, maxMessageBytes, kMaxHeaderFieldBytes, mailbox);
    GObjectRef<GMimeStream> stream(NewMailSourceStream(window));
    GObjectRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), mailbox ? GMIME_FORMAT_MBOX : GMIME_FORMAT_MESSAGE);
    g_mime_parser_set_persist_stream(parser.get(), TRUE);
    ParserWarnings warnings;

    std::int64_t delivered = 0;  // every byte before this was delivered
    for (unsigned number = 1; !sink.stopRequested(); ++number) {
        const std::string messageName =
            mailbox ? displayName + " › message " + std::to_string(number) : displayName;
        warnings.cutShort = false;
        GObjectRef<GMimeMessage> message(
            g_mime_parser_construct_message(parser.get(), warnings.options()));
        window->rethrowPending();
        // The chosen file's own bytes pay for what its attachments may decode.
        if (depth == 0) context.fileBytesRead += window->takePulled();
        const bool last = g_mime_parser_eos(parser.get());
        const std::int64_t end = last ? window->end() : window->rawOffsetOf(g_mime_parser_tell(parser.get()));
        const bool whole = message && !window->overflowed() && end > delivered;
        if (whole) {
            ReadMessage(*window, message.get(), warnings.options(), delivered, end, messageName, context, depth);
            if (warnings.cutShort) sink.reportIncomplete(messageName);
            delivered = end;
            if (last || mailbox) {
                window->releaseBefore(delivered);
                if (last) return;
                continue;
            }
        }
        // The rest as it stands, read on from the source: what follows a
        // message, what GMime could not make a message of, or a message too
        // large to keep or with a header field too long to parse.
        PrefixedSource rest(window->bytes(delivered, window->end()), source);
        sink.scanText(rest);
        if (window->overflowed()) sink.reportIncomplete(messageName);
        return;
    }
}

// The first KiB: what LooksLikeMail is meant to judge (it reads on through
// more when given more).
const ContentFormat kMailFormat{SignatureKind::FixedOffset, 1024, LooksLikeMail, ReadMail};
