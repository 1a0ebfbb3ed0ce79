#include "formats/webarchive/HttpPayload.h"

#include "decode/CodingSource.h"
#include "decode/ContentCoding.h"
#include "formats/webarchive/ChunkedSource.h"
#include "formats/webarchive/HttpMessage.h"
#include "io/PrefixedSource.h"
#include "read/RawContent.h"
#include "read/ReadContext.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A head past this is taken for no head: the block is scanned raw.
constexpr std::size_t kMaxHeadBytes = std::size_t{1} << 20;
// Encoded bytes kept until the first decoded byte, to be scanned raw if
// nothing decodes.
constexpr std::size_t kReplayBytes = std::size_t{1} << 20;

// The first `length` bytes of a source; short() once it ended before them.
class LimitedSource : public ByteSource {
public:
    LimitedSource(ByteSource& inner, std::uint64_t length) : FInner(inner), FLeft(length) {}
    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override {
        if (FLeft == 0) return 0;
        const std::size_t got =
            FInner.read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(capacity, FLeft)));
        if (got == 0) FShort = true;
        FLeft -= got;
        FDelivered += got;
        return got;
    }
    bool complete() const override { return !FShort && FInner.complete(); }
    // Ended before its length, though some of the body was there: an
    // answer to HEAD names a length and holds nothing.
    bool cutShort() const { return FShort && FDelivered > 0; }

private:
    ByteSource& FInner;
    std::uint64_t FLeft;
    std::uint64_t FDelivered = 0;
    bool FShort = false;
};

// Passes bytes through and keeps the first kReplayBytes of them until told
// to stop.
class RecordingSource : public ByteSource {
public:
    explicit RecordingSource(ByteSource& inner) : FInner(inner) {}
    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override {
        const std::size_t got = FInner.read(buffer, capacity);
        if (FRecording) {
            if (FKept.size() + got > kReplayBytes) {
                FRecording = false;
                FOverflowed = true;
                std::string().swap(FKept);
            } else {
                FKept.append(reinterpret_cast<const char*>(buffer), got);
            }
        }
        return got;
    }
    bool complete() const override { return FInner.complete(); }
    void stop() {
        FRecording = false;
        std::string().swap(FKept);
    }
    // Every byte read so far, while recording lasted.
    bool holdsAll() const { return FRecording && !FOverflowed; }
    const std::string& kept() const { return FKept; }

private:
    ByteSource& FInner;
    std::string FKept;
    bool FRecording = true;
    bool FOverflowed = false;
};

// The decoded body, which counts what it delivered and stops the recording
// below it at the first byte.
class DeliveringSource : public ByteSource {
public:
    DeliveringSource(ByteSource& inner, RecordingSource& recording) : FInner(inner), FRecording(recording) {}
    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override {
        const std::size_t got = FInner.read(buffer, capacity);
        if (got > 0 && FDelivered == 0) FRecording.stop();
        FDelivered += got;
        return got;
    }
    bool complete() const override { return FInner.complete(); }
    std::uint64_t delivered() const { return FDelivered; }

private:
    ByteSource& FInner;
    RecordingSource& FRecording;
    std::uint64_t FDelivered = 0;
};

void scanText(std::string_view text, ReadContext& context) {
    if (text.empty()) return;
    MemorySource source(text);
    context.sink.scanText(source);
}

void scanRaw(ByteSource& bytes, ReadContext& context) {
    PeekableSource source(bytes);
    ReadRawContent(source, context.sink);
}

// Takes the bytes of `block` up to and including the blank line that ends
// a head into `taken`; the position past that line, or npos when there is
// none within kMaxHeadBytes (all that was read is then in `taken`).
std::size_t takeHead(ByteSource& block, std::string& taken) {
    std::uint8_t buffer[16384];
    std::size_t searched = 0;
    for (;;) {
        for (std::size_t at = taken.find('\n', searched); at != std::string::npos; at = taken.find('\n', at + 1)) {
            if (at + 1 < taken.size() && taken[at + 1] == '\n') return at + 2;
            if (at + 2 < taken.size() && taken[at + 1] == '\r' && taken[at + 2] == '\n') return at + 3;
            searched = at;
        }
        if (taken.size() > kMaxHeadBytes) return std::string::npos;
        const std::size_t got = block.read(buffer, sizeof buffer);
        if (got == 0) return std::string::npos;
        taken.append(reinterpret_cast<const char*>(buffer), got);
    }
}

std::string_view firstLine(std::string_view text) { return text.substr(0, text.find('\n')); }

}  // namespace

bool ReadHttpPayload(const std::string& displayName, PeekableSource& block, ReadContext& context,
                     unsigned depth, DecodeBudget& budget) {
    if (!IsHttpStartLine(firstLine(block.peek(8192)))) {
        context.readNested(displayName, block, depth);
        return false;
    }
    std::string taken;
    HttpHead head;
    for (;;) {
        const std::size_t headEnd = takeHead(block, taken);
        if (headEnd == std::string::npos) {
            // No blank line ends the head: nothing to take apart.
            PrefixedSource rest(taken, block);
            scanRaw(rest, context);
            return false;
        }
        scanText(std::string_view(taken).substr(0, headEnd), context);
        head = ParseHttpHead(std::string_view(taken).substr(0, headEnd));
        taken.erase(0, headEnd);
        // An interim response (100 Continue) comes before the real one.
        if (head.status < 100 || head.status >= 200 || head.status == 101) break;
        std::uint8_t more[16];
        while (taken.size() < 8) {
            const std::size_t got = block.read(more, 8 - taken.size());
            if (got == 0) break;
            taken.append(reinterpret_cast<const char*>(more), got);
        }
        if (!taken.starts_with("HTTP/")) break;
    }
    if (context.sink.stopRequested()) return false;

    // The body as framed: the rest of the block after the head.
    PrefixedSource afterHead(taken, block);
    const bool noBody = head.status == 204 || head.status == 304;
    std::unique_ptr<LimitedSource> limited;
    if (!head.chunked && head.contentLength && !noBody) {
        limited = std::make_unique<LimitedSource>(afterHead, *head.contentLength);
    }
    ByteSource& framed = limited ? static_cast<ByteSource&>(*limited) : afterHead;
    RecordingSource recording(framed);
    std::unique_ptr<ChunkedSource> chunked;
    if (head.chunked) chunked = std::make_unique<ChunkedSource>(recording);

    const bool unknown = std::find(head.codings.begin(), head.codings.end(), ContentCoding::Unknown) != head.codings.end();
    std::vector<std::unique_ptr<CodingSource>> decoders;
    ByteSource* body = chunked ? static_cast<ByteSource*>(chunked.get()) : &recording;
    if (!unknown) {
        for (auto coding = head.codings.rbegin(); coding != head.codings.rend(); ++coding) {
            decoders.push_back(MakeDecodingSource(*coding, *body, budget));
            body = decoders.back().get();
        }
    }
    bool incomplete = unknown;
    if (unknown) {
        // Unknown codings: the body is scanned as it came, only unchunked.
        scanRaw(*body, context);
    } else {
        DeliveringSource delivering(*body, recording);
        PeekableSource payload(delivering);
        context.readNestedDeclared(displayName, payload, depth, head.mediaType);
        if (context.sink.stopRequested()) return false;
        bool damaged = chunked && chunked->damaged();
        for (const auto& decoder : decoders) {
            damaged = damaged || decoder->damaged();
            incomplete = incomplete || decoder->cut();
        }
        incomplete = incomplete || damaged;
        if (damaged && delivering.delivered() == 0 && recording.holdsAll()) {
            // Nothing decoded: the body is no such coding (or framing) at
            // all, so every byte of it (and any after it) is scanned as it came.
            const std::string kept = recording.kept();
            recording.stop();
            PrefixedSource whole(kept, afterHead);
            scanRaw(whole, context);
            if (limited && limited->cutShort()) incomplete = true;
            if (incomplete) context.sink.reportIncomplete(displayName);
            return incomplete;
        }
    }
    recording.stop();
    if (chunked) scanText(chunked->trailers(), context);
    // What the framing and the decoders left: bytes after the message (also
    // past its Content-Length), or after the damage.
    const std::string leftover = chunked ? chunked->leftover() : std::string();
    PrefixedSource rest(leftover, afterHead);
    scanRaw(rest, context);
    if (limited && limited->cutShort()) incomplete = true;
    if (chunked && chunked->damaged()) incomplete = true;
    if (incomplete) context.sink.reportIncomplete(displayName);
    return incomplete;
}
