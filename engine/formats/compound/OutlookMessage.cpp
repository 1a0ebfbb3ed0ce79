/*
 * Reads an Outlook message's compound storage by the names of its streams: each property stream's
 * name carries a 16-bit id and a 16-bit type, and MessageReader routes the stream by that tag.
 * String values go through one DecodedText as separate strings, and the compressed RTF body is
 * decompressed into it. Binary values and unrecognised streams are scanned raw through
 * CompoundWalk once the held text is finished. Attachment storages are collected while the
 * message's own children are walked and are read only afterwards. Each becomes a member whose data
 * is read nested one level deeper, or is read as a storage or as a further message.
 */
#include "formats/compound/OutlookMessage.h"

#include "base/Utf8Text.h"
#include "decode/CompressedRtf.h"

#include "formats/compound/CompoundStreamSource.h"
#include "formats/compound/CompoundWalk.h"
#include "formats/compound/DecodedText.h"
#include "formats/compound/GsfByteInput.h"
#include "formats/compound/GsfRef.h"
#include "read/ContentSink.h"
#include "read/ReadContext.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kPropertyPrefix = "__substg1.0_";
constexpr std::string_view kRecipientPrefix = "__recip_version1.0_";
constexpr std::string_view kAttachmentPrefix = "__attach_version1.0_";
constexpr std::string_view kNamedPropertyStorage = "__nameid_version1.0";
constexpr std::string_view kFixedProperties = "__properties_version1.0";

// Property types, the low 16 bits of a tag. kMultiple is a flag over a base type, so 0x101F is a
// multi-valued UTF-16 string.
constexpr std::uint16_t kString8 = 0x001E;
constexpr std::uint16_t kUnicode = 0x001F;
constexpr std::uint16_t kBinary = 0x0102;
constexpr std::uint16_t kMultiple = 0x1000;

// Property ids, the high 16 bits of a tag.
constexpr std::uint16_t kRtfCompressed = 0x1009;
constexpr std::uint16_t kAttachData = 0x3701;
constexpr std::uint16_t kObject = 0x000D;
// Where an attachment's name is looked for, best first: the long file name,
// the short one, the display name.
constexpr std::uint16_t kNameProperties[] = {0x3707, 0x3704, 0x3001};
// Longest value read for an attachment label; anything beyond it is dropped.
constexpr std::size_t kMaxNameBytes = 1024;
// The compressed RTF body is decoded in memory; real ones hold some MiB.
constexpr std::uint64_t kMaxRtfStoredBytes = std::uint64_t{64} << 20;
// Upper bound on decompressed RTF text, lowered further to whatever room the budget still has.
constexpr std::uint64_t kMaxRtfTextBytes = std::uint64_t{256} << 20;

// A property stream's tag, from "__substg1.0_IIIITTTT" or, for one value of
// a multi-valued property, "__substg1.0_IIIITTTT-NNNNNNNN".
struct PropertyStream {
    std::uint16_t id = 0;
    std::uint16_t type = 0;
    bool oneOfMany = false;
};

// Parses hex digits of either case, giving nullopt on any other character. Only eight digits are
// ever passed, so the value cannot overflow 32 bits.
std::optional<std::uint32_t> Hex(std::string_view digits) {
    std::uint32_t value = 0;
    for (const char c : digits) {
        value <<= 4;
        if (c >= '0' && c <= '9') value |= static_cast<std::uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F') value |= static_cast<std::uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') value |= static_cast<std::uint32_t>(c - 'a' + 10);
        else return std::nullopt;
    }
    return value;
}

// "__substg1.0_0037001F" gives id 0x0037 and type 0x001F. "__substg1.0_1000101F-00000002" gives id
// 0x1000, type 0x101F and oneOfMany. Only the tag's eight digits are parsed.
std::optional<PropertyStream> PropertyStreamOf(std::string_view name) {
    if (!name.starts_with(kPropertyPrefix)) return std::nullopt;
    name.remove_prefix(kPropertyPrefix.size());
    if (name.size() != 8 && !(name.size() == 17 && name[8] == '-')) return std::nullopt;
    const auto tag = Hex(name.substr(0, 8));
    if (!tag) return std::nullopt;
    return PropertyStream{static_cast<std::uint16_t>(*tag >> 16), static_cast<std::uint16_t>(*tag & 0xFFFF),
                          name.size() == 17};
}

// Builds a stream name from a tag with uppercase digits, matching what PropertyStreamOf parses for
// single values: (0x3707, 0x001F) gives "__substg1.0_3707001F".
std::string PropertyStreamName(std::uint16_t id, std::uint16_t type) {
    static const char digits[] = "0123456789ABCDEF";
    std::string name(kPropertyPrefix);
    const std::uint32_t tag = (std::uint32_t{id} << 16) | type;
    for (int shift = 28; shift >= 0; shift -= 4) name += digits[(tag >> shift) & 0xF];
    return name;
}

// Reader for one message: FText gathers all of the message's strings, and every decode and scan is
// charged against the walk's budget.
class MessageReader {
public:
    MessageReader(CompoundWalk& walk, const std::string& name, unsigned depth)
        : FWalk(walk), FSink(walk.context().sink), FName(name), FDepth(depth), FText(FSink, walk.budget()) {}

    // Children are walked in index order while the walk allows. Attachments are held by reference
    // and read after the loop, so the message's own text is gathered before any attachment member
    // begins.
    void read(GsfInfile* message) {
        std::vector<GsfRef<GsfInput>> attachments;
        const int children = gsf_infile_num_children(message);
        for (int i = 0; i < children && FWalk.goOn(); ++i) {
            const char* childName = gsf_infile_name_by_index(message, i);
            const std::string_view name = childName ? childName : "";
            GsfRef<GsfInput> child(gsf_infile_child_by_index(message, i));
            // This check comes before the null test, so an exception the source threw during the
            // lookup is rethrown here instead of counting as damage.
            FWalk.input().rethrowPending();
            if (!child) {
                damaged();
                continue;
            }
            // Storages whose names match none of these prefixes are passed over.
            if (name.starts_with(kAttachmentPrefix) && isStorage(child.get())) {
                attachments.push_back(std::move(child));
            } else if (name.starts_with(kRecipientPrefix) && isStorage(child.get())) {
                // A recipient's properties join the message's own text.
                properties(GSF_INFILE(child.get()));
            } else if (name == kNamedPropertyStorage && isStorage(child.get())) {
                // The names of named properties, UTF-16 as they stand.
                rawStreams(GSF_INFILE(child.get()));
            } else if (!isStorage(child.get())) {
                property(name, child.get());
            }
        }
        std::size_t number = 0;
        for (const GsfRef<GsfInput>& attachment : attachments) {
            if (!FWalk.goOn()) break;
            this->attachment(GSF_INFILE(attachment.get()), ++number);
        }
        // The text still held is finished after the last attachment.
        FWalk.finish(FText);
    }

private:
    // A stream may also be a GsfInfile. It counts as a storage only when libgsf gives it a child
    // count of zero or more.
    static bool isStorage(GsfInput* child) {
        return GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0;
    }

    // Finishes the held text and names the message as incomplete. Callers go on with the next
    // child, so one bad entry does not end the read.
    void damaged() {
        FWalk.finish(FText);
        FSink.reportIncomplete(FName);
    }

    // Every stream of `storage` that is a property, decoded.
    void properties(GsfInfile* storage) {
        const int children = gsf_infile_num_children(storage);
        for (int i = 0; i < children && FWalk.goOn(); ++i) {
            const char* childName = gsf_infile_name_by_index(storage, i);
            GsfRef<GsfInput> child(gsf_infile_child_by_index(storage, i));
            FWalk.input().rethrowPending();
            if (!child) {
                damaged();
                continue;
            }
            if (!isStorage(child.get())) property(childName ? childName : "", child.get());
        }
    }

    // Scans every stream of the storage as raw bytes, without decoding. Nested storages are
    // skipped, and a child libgsf cannot open is passed over without being reported.
    void rawStreams(GsfInfile* storage) {
        FWalk.finish(FText);
        const int children = gsf_infile_num_children(storage);
        for (int i = 0; i < children && FWalk.goOn(); ++i) {
            GsfRef<GsfInput> child(gsf_infile_child_by_index(storage, i));
            FWalk.input().rethrowPending();
            if (child && !isStorage(child.get())) FWalk.scanStream(child.get(), FName);
        }
    }

    // Routing by tag: 0x0037001F is read as UTF-16, and 0x1000101F without a suffix is skipped
    // while its -00000000 value is read. 0x10090102 goes to rtfBody and 0x37010102 is left to
    // attachment(). Other 0x0102 streams are scanned raw, and fixed-size types such as 0x0003 are
    // not read at all.
    void property(std::string_view name, GsfInput* stream) {
        const auto tag = PropertyStreamOf(name);
        if (!tag) {
            // __properties_version1.0 holds fixed-size values only; any
            // other stream is scanned as it stands.
            if (name != kFixedProperties) {
                FWalk.finish(FText);
                FWalk.scanStream(stream, FName);
            }
            return;
        }
        const auto single = static_cast<std::uint16_t>(tag->type & ~kMultiple);
        // A multi-valued property's own stream holds the values' lengths;
        // each value has a stream of its own.
        if ((tag->type & kMultiple) && !tag->oneOfMany) return;
        if (single == kUnicode || single == kString8) {
            stringValue(stream, single == kUnicode);
        } else if (single == kBinary && tag->id == kRtfCompressed && !tag->oneOfMany) {
            rtfBody(stream);
        } else if (single == kBinary && !(tag->id == kAttachData && !tag->oneOfMany)) {
            FWalk.finish(FText);
            FWalk.scanStream(stream, FName);
        }
    }

    // A string property's value, without its terminating NUL, as a string of
    // its own in the message's text.
    void stringValue(GsfInput* stream, bool wide) {
        // The stream is read in 64 KiB chunks until its size is reached or the budget cuts the
        // text. A read that returns nothing names the message damaged and stops the loop.
        CompoundStreamSource bytes(stream, FWalk.input(), FWalk.budget());
        std::vector<std::uint8_t> chunk(std::size_t{64} << 10);
        // Chunks of an even size: a UTF-16 unit never straddles two.
        for (std::uint64_t at = 0; at < bytes.size() && !FText.cut();) {
            const std::size_t got = bytes.readAt(at, chunk.data(), chunk.size());
            if (got == 0) {
                damaged();
                break;
            }
            at += got;
            std::string_view part(reinterpret_cast<const char*>(chunk.data()), got);
            const std::size_t unit = wide ? 2 : 1;
            if (wide && part.size() % 2 != 0) part.remove_suffix(1);
            // Trailing NULs are trimmed only in the last chunk, one whole unit at a time: a UTF-16
            // value ending 48 00 69 00 00 00 loses just the final 00 00.
            if (at == bytes.size()) {
                while (part.size() >= unit && part.substr(part.size() - unit).find_first_not_of('\0') ==
                                                  std::string_view::npos) {
                    part.remove_suffix(unit);
                }
            }
            if (wide) {
                FText.appendUtf16(part);
            } else {
                FText.append(part);
            }
        }
        // This runs even when the loop stopped early, so the next value never joins this one.
        FText.separate();
    }

    // PR_RTF_COMPRESSED: the RTF decompressed, as a string of the message's
    // text; stored bytes that are no compressed RTF (or too large) are
    // scanned as they stand. A body whose checksum or lengths disagree gives
    // what decodes, and the message is named.
    void rtfBody(GsfInput* stream) {
        // Stored bodies up to 64 MiB are read whole into memory; larger ones skip decoding and are
        // scanned raw.
        CompoundStreamSource bytes(stream, FWalk.input(), FWalk.budget());
        std::optional<DecompressedRtf> rtf;
        if (bytes.size() <= kMaxRtfStoredBytes) {
            std::string stored(static_cast<std::size_t>(bytes.size()), '\0');
            std::size_t done = 0;
            while (done < stored.size()) {
                const std::size_t got =
                    bytes.readAt(done, reinterpret_cast<std::uint8_t*>(stored.data()) + done, stored.size() - done);
                if (got == 0) break;
                done += got;
            }
            // A short read names the message damaged and drops the body: it is neither
            // decompressed nor scanned.
            if (done < stored.size()) {
                damaged();
                return;
            }
            // The decoder is limited to the budget's remaining room, capped at 256 MiB.
            rtf = DecompressRtf(stored, std::min(FWalk.budget().room(), kMaxRtfTextBytes));
        }
        if (!rtf) {
            FWalk.finish(FText);
            FWalk.scanStream(stream, FName);
            return;
        }
        // The separators on both sides keep the RTF text from joining the string values before and
        // after it.
        FText.separate();
        FText.append(rtf->text);
        FText.separate();
        // What did decode is kept even when the body is incomplete; the message is named
        // afterwards.
        if (!rtf->complete) damaged();
    }

    // A string property of `storage` read whole (up to kMaxNameBytes), as UTF-8.
    std::string shortString(GsfInfile* storage, std::uint16_t id) {
        // The UTF-16 stream is tried before the 8-bit one, and an absent or empty value falls
        // through to the other type. An empty string is returned when neither holds text.
        for (const std::uint16_t type : {kUnicode, kString8}) {
            GsfRef<GsfInput> stream(gsf_infile_child_by_name(storage, PropertyStreamName(id, type).c_str()));
            FWalk.input().rethrowPending();
            if (!stream || isStorage(stream.get())) continue;
            CompoundStreamSource bytes(stream.get(), FWalk.input(), FWalk.budget());
            std::string raw(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), kMaxNameBytes)), '\0');
            // Only one readAt is made, so a short read shortens the name rather than failing.
            raw.resize(bytes.readAt(0, reinterpret_cast<std::uint8_t*>(raw.data()), raw.size()));
            std::string text;
            if (type == kUnicode) {
                AppendUtf16LeAsUtf8(raw, text);
            } else {
                text = raw;
            }
            // Trailing NUL, CR and LF are dropped, so report.pdf followed by a NUL becomes
            // report.pdf.
            while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == '\r')) {
                text.pop_back();
            }
            if (!text.empty()) return text;
        }
        return {};
    }

    // The attachment's own properties are decoded into the message's text first, and that text is
    // finished before any member begins.
    void attachment(GsfInfile* storage, std::size_t number) {
        properties(storage);
        FWalk.finish(FText);
        std::string label;
        for (const std::uint16_t id : kNameProperties) {
            label = shortString(storage, id);
            if (!label.empty()) break;
        }
        // With no name at all, the label is the attachment's position among the collected
        // storages, counted from 1.
        if (label.empty()) label = std::to_string(number);
        const std::string member = FName + kMemberSeparator + "attachment " + label;
        ReadContext& context = FWalk.context();
        GsfRef<GsfInput> data(gsf_infile_child_by_name(storage, PropertyStreamName(kAttachData, kBinary).c_str()));
        GsfRef<GsfInput> object(gsf_infile_child_by_name(storage, PropertyStreamName(kAttachData, kObject).c_str()));
        FWalk.input().rethrowPending();
        // Binary data takes precedence over an embedded object; an attachment with neither adds no
        // member.
        if (data && !isStorage(data.get())) {
            FSink.beginMember(member);
            CompoundStreamSource bytes(data.get(), FWalk.input(), FWalk.budget());
            {
                PeekableSource source(bytes);
                context.readNested(member, source, FDepth + 1);
            }
            // Damage names the member, while a budget cut marks the whole walk incomplete.
            if (bytes.damaged()) FSink.reportIncomplete(member);
            if (bytes.cut()) FWalk.markIncomplete();
            FSink.endMember();
        } else if (object && isStorage(object.get())) {
            FSink.beginMember(member);
            GsfInfile* inner = GSF_INFILE(object.get());
            // An embedded storage that is not a message is read as a compound file's streams.
            if (!IsOutlookMessage(inner)) {
                FWalk.storage(inner, member);
            } else if (FDepth + 1 >= context.limits.maxDepth) {
                FSink.reportIncomplete(member);
            } else {
                ReadOutlookMessage(FWalk, inner, member, FDepth + 1);
            }
            FSink.endMember();
        }
    }

    CompoundWalk& FWalk;
    ContentSink& FSink;
    // Held by reference, so the caller's name must outlive the reader; ReadOutlookMessage's
    // temporary reader meets this.
    const std::string& FName;
    unsigned FDepth;
    // Declared after FSink, which its initializer uses: members are built in declaration order.
    DecodedText FText;
};

}  // namespace

// Each call builds its own reader, so an attached message's text goes through its own DecodedText,
// apart from its parent's.
void ReadOutlookMessage(CompoundWalk& walk, GsfInfile* storage, const std::string& name, unsigned depth) {
    MessageReader(walk, name, depth).read(storage);
}
