#include "formats/webarchive/WebArchiveReader.h"

#include "base/AsciiCase.h"
#include "decode/DecodeBudget.h"
#include "formats/webarchive/HttpPayload.h"
#include "io/PrefixedSource.h"
#include "read/ReadContext.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kBufferBytes = std::size_t{64} << 10;
// A record header past this is taken for damage, not read on.
constexpr std::size_t kMaxHeaderBytes = std::size_t{1} << 20;

// The archive's bytes, taken as lines for the record headers and as counted
// bytes for the blocks. Read on as a source, it gives what it holds and
// then the rest of the archive.
class RecordInput : public ByteSource {
public:
    // When `outermost` (the archive is the chosen file), every byte pulled
    // from `source` counts towards the file's limit.
    RecordInput(ByteSource& source, ReadContext& context, bool outermost)
        : FSource(source), FBuffer(kBufferBytes), FContext(context), FOutermost(outermost) {}

    enum class Line { Read, End, TooLong };
    // Takes the bytes up to the next LF into `line` (without the LF or a CR
    // before it) and appends them, LF included, to `taken`.
    Line readLine(std::string& line, std::string& taken);

    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override;
    bool complete() const override { return FSource.complete(); }

private:
    bool fill();
    void notePulled(std::size_t bytes) {
        if (FOutermost) FContext.fileBytesRead += bytes;
    }

    ByteSource& FSource;
    std::vector<std::uint8_t> FBuffer;
    ReadContext& FContext;
    bool FOutermost;
    std::size_t FBegin = 0;  // unread bytes are FBuffer[FBegin, FEnd)
    std::size_t FEnd = 0;
};

bool RecordInput::fill() {
    FBegin = 0;
    FEnd = FSource.read(FBuffer.data(), FBuffer.size());
    notePulled(FEnd);
    return FEnd > 0;
}

RecordInput::Line RecordInput::readLine(std::string& line, std::string& taken) {
    line.clear();
    for (;;) {
        if (FBegin == FEnd && !fill()) return line.empty() ? Line::End : Line::Read;
        const std::uint8_t* start = FBuffer.data() + FBegin;
        const auto* newline = static_cast<const std::uint8_t*>(std::memchr(start, '\n', FEnd - FBegin));
        const std::size_t length = newline ? static_cast<std::size_t>(newline - start) + 1 : FEnd - FBegin;
        taken.append(reinterpret_cast<const char*>(start), length);
        line.append(reinterpret_cast<const char*>(start), newline ? length - 1 : length);
        FBegin += length;
        if (taken.size() > kMaxHeaderBytes) return Line::TooLong;
        if (newline) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return Line::Read;
        }
    }
}

std::size_t RecordInput::read(std::uint8_t* buffer, std::size_t capacity) {
    if (FBegin == FEnd) {
        const std::size_t got = FSource.read(buffer, capacity);
        notePulled(got);
        return got;
    }
    const std::size_t count = std::min(capacity, FEnd - FBegin);
    std::memcpy(buffer, FBuffer.data() + FBegin, count);
    FBegin += count;
    return count;
}

// One record's block: the next `length` bytes of the archive.
class RecordBlock : public ByteSource {
public:
    RecordBlock(RecordInput& input, std::uint64_t length) : FInput(input), FRemaining(length) {}

    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override {
        if (FRemaining == 0) return 0;
        const std::size_t got = FInput.read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(capacity, FRemaining)));
        if (got == 0) FShort = true;
        FRemaining -= got;
        if (FBudget) FBudget->notePacked(got);
        return got;
    }
    // The budget of the decoders of this block's payload: what they may
    // decode grows with the bytes of the block read, not with its length
    // as claimed.
    void countBytesIn(DecodeBudget* budget) { FBudget = budget; }
    // Whole once every byte of it came, whatever came after it: the archive
    // may break off in a later record that a read ahead already met.
    bool complete() const override { return !FShort && (FRemaining == 0 || FInput.complete()); }

    // Reads what a reader left of the block; false when the archive ended first.
    bool drain() {
        std::uint8_t scratch[16384];
        while (read(scratch, sizeof scratch) > 0) {
        }
        return !FShort;
    }

private:
    RecordInput& FInput;
    std::uint64_t FRemaining;
    DecodeBudget* FBudget = nullptr;
    bool FShort = false;
};

struct RecordHeader {
    std::string type;       // lower-cased
    std::string targetUri;
    std::string contentType;  // lower-cased, without parameters
    std::uint64_t contentLength = 0;
    bool hasLength = false;
};

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Notes the fields a record's reading needs; false for a Content-Length
// that is no number.
bool noteField(std::string_view line, RecordHeader& header) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    const std::string name = AsciiLowerCased(trimmed(line.substr(0, colon)));
    std::string_view value = trimmed(line.substr(colon + 1));
    if (name == "warc-type") {
        header.type = AsciiLowerCased(value);
    } else if (name == "warc-target-uri") {
        // WARC 1.0 writers (wget among them) put the URI in angle brackets.
        if (value.size() >= 2 && value.front() == '<' && value.back() == '>') value = value.substr(1, value.size() - 2);
        header.targetUri = value;
    } else if (name == "content-type") {
        header.contentType = AsciiLowerCased(trimmed(value.substr(0, value.find(';'))));
    } else if (name == "content-length") {
        if (value.empty() || value.size() > 18) return false;
        std::uint64_t length = 0;
        for (const char c : value) {
            if (c < '0' || c > '9') return false;
            length = length * 10 + static_cast<std::uint64_t>(c - '0');
        }
        header.contentLength = length;
        header.hasLength = true;
    }
    return true;
}

// What a record holds to be read, by its type.
enum class Holds {
    Nothing,      // revisit (the page was the same as before), continuation
    HttpMessage,  // response, request: an HTTP message, or content of another scheme
    Content,      // resource, conversion, metadata, warcinfo: a document of its own
};

Holds holdsOf(const std::string& type) {
    if (type == "response" || type == "request") return Holds::HttpMessage;
    if (type == "revisit" || type == "continuation") return Holds::Nothing;
    return Holds::Content;
}

// A record's member name: its target, and for records that are no page
// nor a document of the crawl, its type ("http://a.example/ (request)").
std::string memberName(const std::string& displayName, const RecordHeader& header) {
    std::string name = displayName + " \xE2\x80\xBA ";
    if (header.type == "warcinfo") return name + "warcinfo";
    name += header.targetUri.empty() ? "?" : header.targetUri;
    if (header.type == "request" || header.type == "metadata") name += " (" + header.type + ")";
    return name;
}

}  // namespace

void ReadWebArchive(const std::string& displayName, PeekableSource& source, ReadContext& context,
                    unsigned depth) {
    RecordInput input(source, context, depth == 0);
    std::string line;
    std::string taken;  // the current header's bytes, for reading them raw
    while (!context.sink.stopRequested()) {
        taken.clear();
        RecordInput::Line got = RecordInput::Line::Read;
        // Blank lines end each record; between records they carry nothing.
        do {
            got = input.readLine(line, taken);
        } while (got == RecordInput::Line::Read && line.empty());
        if (got == RecordInput::Line::End && taken.find_first_not_of("\r\n") == std::string::npos) break;
        RecordHeader header;
        bool valid = got == RecordInput::Line::Read && line.rfind("WARC/", 0) == 0;
        while (valid) {
            got = input.readLine(line, taken);
            if (got != RecordInput::Line::Read) {
                valid = false;
            } else if (line.empty()) {
                break;
            } else {
                valid = noteField(line, header);
            }
        }
        if (!valid || !header.hasLength) {
            context.sink.reportIncomplete(displayName);
            PrefixedSource rest(taken, input);
            PeekableSource raw(rest);
            ReadRawContent(raw, context.sink);
            return;
        }
        RecordBlock block(input, header.contentLength);
        const Holds holds = holdsOf(header.type);
        if (holds != Holds::Nothing) {
            const std::string name = memberName(displayName, header);
            context.sink.beginMember(name);
            PeekableSource member(block);
            bool named = false;
            if (holds == Holds::HttpMessage) {
                // Each record's decoders have a container's budget of their
                // own: a bomb ends its record, not the archive.
                DecodeBudget budget(context);
                block.countBytesIn(&budget);
                named = ReadHttpPayload(name, member, context, depth + 1, budget);
                block.countBytesIn(nullptr);
            } else {
                context.readNestedDeclared(name, member, depth + 1, header.contentType);
            }
            if (!block.complete() && !named) context.sink.reportIncomplete(name);
            context.sink.endMember();
        }
        if (!block.drain()) {
            context.sink.reportIncomplete(displayName);
            return;
        }
    }
}

namespace {

// WARC 1.0 and 1.1, and 0.17 and 0.18 as older crawlers (Heritrix) wrote
// them, with the same named fields.
bool startsWebArchive(std::string_view head) {
    return head.starts_with("WARC/1.") || head.starts_with("WARC/0.17") || head.starts_with("WARC/0.18");
}

}  // namespace

const ContentFormat kWebArchiveFormat{SignatureKind::FixedOffset, 9, startsWebArchive,
                                      ReadWebArchive};
