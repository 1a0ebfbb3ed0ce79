/*
 * Loads a TNEF stream whole into memory under a per-thread byte bound, then walks its attributes
 * and sends their text to the sink, reading each attachment as a member of its own.
 * TnefMessageReader sends each attribute either to the message's text (FText) or to the open
 * Attachment. An attachment opens at kAttachRenderData, or at the first attribute that needs one,
 * and ends at the next kAttachRenderData or at the stream's end. Before an attachment is read, the
 * message text gathered so far is scanned, so that text counts toward the message and not the
 * member. The thread_local tnefBytesHeld is shared by every nested call on a thread, and HeldBytes
 * keeps it up to date.
 */
#include "formats/tnef/TnefReader.h"

#include "decode/CompressedRtf.h"
#include "formats/tnef/TnefAttributes.h"
#include "formats/tnef/TnefMapi.h"
#include "io/PrefixedSource.h"
#include "read/ReadContext.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// A TNEF stream is parsed from memory: one larger is read raw. The bound
// holds for all the streams held at once on a thread, each nested in the
// one before (a TNEF attached to a TNEF ...), so that nesting cannot
// multiply it.
constexpr std::size_t kMaxTnefBytes = std::size_t{256} << 20;
// HeldBytes adds to this count for as long as a stream is read, and ReadTnef gives a stream only
// what the other streams leave of kMaxTnefBytes: if the outer stream holds 200 MiB, a TNEF nested
// in it may load at most 56 MiB.
thread_local std::size_t tnefBytesHeld = 0;

// Counts a stream's bytes as held while it is read.
class HeldBytes {
public:
    // Adds the bytes on construction and takes the same amount back on destruction, so the count
    // also drops when a read ends early or throws.
    explicit HeldBytes(std::size_t bytes) : FBytes(bytes) { tnefBytesHeld += bytes; }
    ~HeldBytes() { tnefBytesHeld -= FBytes; }
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;

private:
    std::size_t FBytes;
};

constexpr std::uint32_t kAttachRenderData = 0x00069002;
constexpr std::uint32_t kAttachData = 0x0006800F;
constexpr std::uint32_t kAttachTitle = 0x00018010;
constexpr std::uint32_t kAttachMetaFile = 0x00068011;
constexpr std::uint32_t kMapiProperties = 0x00069003;
constexpr std::uint32_t kAttachmentProperties = 0x00069005;
// Attributes at this level belong to the open attachment, not to the message (see the default case
// of take()).
constexpr std::uint8_t kAttachmentLevel = 2;
// An object property's data starts with the interface's GUID.
constexpr std::size_t kObjectGuidBytes = 16;

void ScanBytes(ContentSink& sink, std::string_view bytes) {
    MemorySource source(bytes);
    sink.scanText(source);
}

// Up to `limit` + 1 bytes of `source`; false when it holds more than `limit`.
bool LoadUpTo(ByteSource& source, std::size_t limit, std::string& bytes) {
    // Grows the buffer by half of what it holds plus 64 KiB, never past limit + 1. That one extra
    // byte tells a stream of exactly `limit` bytes from a longer one: with limit 100 the buffer is
    // 101, and reading all 101 makes the call return false. On false, `bytes` keeps everything
    // read, and the caller puts it back in front of the source.
    std::size_t have = 0;
    for (;;) {
        constexpr std::size_t kStep = std::size_t{1} << 16;
        if (bytes.size() < have + kStep) bytes.resize(std::min(limit + 1, have + have / 2 + kStep));
        const std::size_t got =
            source.read(reinterpret_cast<std::uint8_t*>(bytes.data()) + have, bytes.size() - have);
        have += got;
        if (got == 0 || have > limit) break;
    }
    bytes.resize(have);
    return have <= limit;
}

// Text up to its first NUL.
std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

class TnefMessageReader {
public:
    TnefMessageReader(const std::string& displayName, ReadContext& context, unsigned depth)
        : FName(displayName), FContext(context), FDepth(depth) {}

    // A stop request returns at once, with nothing flushed. Otherwise the open attachment is ended
    // and then the remaining message text is flushed, in that order.
    void read(std::string_view stream) {
        TnefAttributeWalker walker(stream);
        TnefAttribute attribute;
        TnefAttributeWalker::Step step;
        while ((step = walker.next(attribute)) == TnefAttributeWalker::Step::Attribute) {
            if (FContext.sink.stopRequested()) return;
            take(attribute);
        }
        endAttachment();
        flushText();
        if (step == TnefAttributeWalker::Step::Damaged) {
            FContext.sink.reportIncomplete(FName);
            // Not even one attribute: the signature may be all it shares with TNEF.
            const std::size_t from = walker.offset() <= kTnefHeaderBytes ? 0 : walker.offset();
            ScanBytes(FContext.sink, stream.substr(from));
        }
        // Set by a refused MAPI block or by RTF that only partly decompressed.
        if (FDamaged) FContext.sink.reportIncomplete(FName);
    }

private:
    // The views point into the stream or into `properties`. Keeping the block here keeps the views
    // taken from it valid until endAttachment(). longName, when set, wins over title as the
    // member's name.
    struct Attachment {
        std::string_view title;
        std::string_view longName;
        std::optional<std::string_view> data;
        std::string text;
        std::unique_ptr<TnefMapiBlock> properties;  // owns what the views of its values show
    };

    void take(const TnefAttribute& attribute) {
        switch (attribute.id) {
        case kAttachRenderData:
            endAttachment();
            beginAttachment();
            return;
        case kAttachData:
            attachment().data = attribute.data;
            return;
        case kAttachTitle:
            attachment().title = UpToNul(attribute.data);
            return;
        case kAttachMetaFile:
            return;  // the attachment's icon, a picture
        case kAttachmentProperties:
            attachmentProperties(attribute);
            return;
        // The block is local, so addValue copies each value into FText before the block is
        // destroyed.
        case kMapiProperties: {
            TnefMapiBlock block;
            if (!block.parse(attribute)) {
                refused(attribute, FText);
                return;
            }
            for (const MapiValue& value : block.values()) addValue(value, FText);
            return;
        }
        default:
            // The other attributes hold text as it stands (sender, subject,
            // body, recipients) or numbers that hold no address.
            std::string& text = attribute.level == kAttachmentLevel && FAttachment ? FAttachment->text : FText;
            text.append(attribute.data);
            text.push_back('\n');
            return;
        }
    }

    void attachmentProperties(const TnefAttribute& attribute) {
        Attachment& current = attachment();
        auto block = std::make_unique<TnefMapiBlock>();
        if (!block->parse(attribute)) {
            refused(attribute, current.text);
            return;
        }
        for (const MapiValue& value : block->values()) {
            // The data-object property gives the attachment's bytes only when kAttachData has not
            // already set them. It is never added to the text.
            if (value.id == kMapiAttachDataObject && (value.type == kMapiBinary || value.type == kMapiObject)) {
                if (!current.data) {
                    // An object value loses its leading 16-byte GUID, so a 20-byte value leaves 4
                    // bytes. An object shorter than the GUID is kept whole.
                    current.data = value.type == kMapiObject && value.bytes.size() >= kObjectGuidBytes
                                       ? value.bytes.substr(kObjectGuidBytes)
                                       : value.bytes;
                }
                continue;
            }
            if (value.id == kMapiAttachLongFileName && (value.type == kMapiString8 || value.type == kMapiUnicode)) {
                // The long file name is also added to the text below, unlike the data object.
                current.longName = UpToNul(value.bytes);
            }
            addValue(value, current.text);
        }
        // Moved in only after the loop, so the views stored in `current` stay backed by the block.
        current.properties = std::move(block);
    }

    // A MAPI block libytnef refused: its bytes as they stand.
    void refused(const TnefAttribute& attribute, std::string& text) {
        FDamaged = true;
        text.append(attribute.data);
        text.push_back('\n');
    }

    void addValue(const MapiValue& value, std::string& text) {
        if (value.id == kMapiRtfCompressed && value.type == kMapiBinary) {
            // DecompressRtf is bounded by containerFloorBytes. When it yields nothing, the
            // compressed bytes are appended as they stand (below).
            const std::optional<DecompressedRtf> rtf = DecompressRtf(value.bytes, FContext.limits.containerFloorBytes);
            if (rtf) {
                // Counts the decoded text toward the context's total of decoded bytes.
                FContext.decodedBytes += rtf->text.size();
                if (!rtf->complete) FDamaged = true;
                text.append(rtf->text);
                text.push_back('\n');
                return;
            }
        }
        text.append(value.bytes);
        text.push_back('\n');
    }

    // Opens an attachment when an attachment attribute comes before any kAttachRenderData.
    Attachment& attachment() {
        if (!FAttachment) beginAttachment();
        return *FAttachment;
    }

    void beginAttachment() {
        FAttachment = std::make_unique<Attachment>();
        // The running count gives the fallback member name.
        ++FAttachments;
    }

    void endAttachment() {
        if (!FAttachment) return;
        // The message's text first, so that it is credited to the message.
        flushText();
        const Attachment& current = *FAttachment;
        std::string_view name = !current.longName.empty() ? current.longName : current.title;
        // With neither name set, the third attachment of "winmail.dat" becomes "winmail.dat ›
        // attachment 3".
        const std::string memberName =
            FName + " › " + (name.empty() ? "attachment " + std::to_string(FAttachments) : std::string(name));
        FContext.sink.beginMember(memberName);
        if (current.data) {
            MemorySource bytes(*current.data);
            PeekableSource member(bytes);
            // The data is read as content of its own, one level deeper. The attachment's own
            // properties text is then scanned inside the same member.
            FContext.readNested(memberName, member, FDepth + 1);
        }
        if (!current.text.empty()) ScanBytes(FContext.sink, current.text);
        FContext.sink.endMember();
        FAttachment.reset();
    }

    void flushText() {
        if (FText.empty()) return;
        ScanBytes(FContext.sink, FText);
        FText.clear();
    }

    // A reference: the name passed to ReadTnef must outlive the reader.
    const std::string& FName;
    ReadContext& FContext;
    unsigned FDepth;
    std::string FText;  // the message's text not yet scanned
    std::unique_ptr<Attachment> FAttachment;
    unsigned FAttachments = 0;
    bool FDamaged = false;
};

bool MatchesTnef(std::string_view head) { return HasTnefSignature(head); }

}  // namespace

void ReadTnef(const std::string& displayName, PeekableSource& source, ReadContext& context, unsigned depth) {
    std::string stream;
    // The limit is what other streams held on this thread leave. std::min keeps the subtraction
    // from wrapping if the count is above the bound.
    if (!LoadUpTo(source, kMaxTnefBytes - std::min(tnefBytesHeld, kMaxTnefBytes), stream)) {
        context.sink.reportIncomplete(displayName);
        // The bytes already loaded come first, then the rest of the source, so the whole stream is
        // scanned raw.
        PrefixedSource all(stream, source);
        context.sink.scanText(all);
        return;
    }
    // Counted only once the stream is loaded, and released when ReadTnef returns, so nested reads
    // during read() see the lower limit.
    const HeldBytes held(stream.size());
    TnefMessageReader(displayName, context, depth).read(stream);
    // The source itself may have ended early even though every attribute read cleanly.
    if (!source.complete()) context.sink.reportIncomplete(displayName);
}

const ContentFormat kTnefFormat{SignatureKind::FixedOffset, 4, MatchesTnef, ReadTnef};
