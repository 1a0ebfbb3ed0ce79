/*
 * Builds TNEF streams byte by byte and checks which addresses, members and incomplete names the
 * reader reports for them. Le, Attribute and Tnef lay out the stream's framing. Property,
 * Properties, Utf16 and CompressedRtf fill the MAPI property blocks inside it. Base64 wraps a
 * stream as a mail part. Read runs the generic content reader over the bytes and returns what the
 * sink collected, along with anything printed to standard output.
 */
#include "CollectingSink.h"
#include "formats/tnef/TnefReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Writes the low `count` bytes of `value`, lowest first, and drops any higher bytes: Le(0x4A21, 2)
// gives 0x21 then 0x4A.
std::string Le(std::uint32_t value, int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
    return bytes;
}

// Frames one attribute as a level byte, a 4-byte id, a 4-byte data length, the data and a 2-byte
// checksum. The checksum is the sum of the data bytes modulo 65536, so "ab" gives 0x61 + 0x62 =
// 0x00C3.
std::string Attribute(std::uint8_t level, std::uint32_t id, const std::string& data) {
    std::uint16_t sum = 0;
    for (const char c : data) sum = static_cast<std::uint16_t>(sum + static_cast<unsigned char>(c));
    return std::string(1, static_cast<char>(level)) + Le(id, 4) + Le(static_cast<std::uint32_t>(data.size()), 4) +
           data + Le(sum, 2);
}

std::string Tnef(const Strings& attributes) {
    // Starts the stream with the signature, which the "nothing but the signature" case uses alone,
    // and a 2-byte key. The attributes follow unchanged.
    std::string stream = Le(0x223E9F78, 4) + Le(0x4A21, 2);
    for (const std::string& attribute : attributes) stream += attribute;
    return stream;
}

// One MAPI property with one value of a counted type (strings, binaries).
std::string Property(std::uint16_t type, std::uint16_t id, const std::string& value) {
    // The tag holds the id in its high 16 bits and the type in its low 16. A value count of 1 and
    // the value's byte size come before the value.
    std::string bytes = Le(static_cast<std::uint32_t>(id) << 16 | type, 4) + Le(1, 4) +
                        Le(static_cast<std::uint32_t>(value.size()), 4) + value;
    // Pads the value to a multiple of 4 bytes: a 5-byte value gets 3 zeros, and an 8-byte value
    // gets none.
    bytes.append((4 - value.size() % 4) % 4, '\0');
    return bytes;
}

std::string Properties(const Strings& properties) {
    // The block opens with the number of properties, followed by each property in order.
    std::string block = Le(static_cast<std::uint32_t>(properties.size()), 4);
    for (const std::string& property : properties) block += property;
    return block;
}

// Widens text only by putting a zero after each byte, so this holds just for ASCII. It adds a
// 2-byte terminator: "ab" becomes the 6 bytes a,0,b,0,0,0.
std::string Utf16(const std::string& text) {
    std::string wide;
    for (const char c : text) wide += std::string(1, c) + '\0';
    return wide + std::string(2, '\0');
}

// The format's CRC-32 (no pre- or post-inversion).
std::uint32_t RtfCrc(const std::string& bytes) {
    // Processes the bits in reflected order. `0u - (crc & 1)` is all ones when the low bit is set
    // and zero otherwise, so the polynomial is XORed in only on a set bit.
    std::uint32_t crc = 0;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc;
}

// `rtf` LZFu-compressed as literals only, ended by a reference to the
// position being written, as the format has it.
std::string CompressedRtf(const std::string& rtf) {
    // Each group is a flag byte and up to 8 items. A zero flag means all 8 items are literals.
    std::string body;
    std::size_t at = 0;
    for (;;) {
        const std::size_t literals = rtf.size() - at;
        if (literals >= 8) {
            body += '\0' + rtf.substr(at, 8);
            at += 8;
            continue;
        }
        // In the last group, the flag 1 << literals marks the item after the leftover literals as
        // a reference. With 3 leftovers the flag is 0x08, and the literals come before the
        // reference.
        body += static_cast<char>(1 << literals);
        body += rtf.substr(at, literals);
        // The reference points at the ring position writing has reached: 207 plus the bytes
        // written, modulo the 4096-byte ring. That position goes into the top 12 bits of a
        // big-endian 16-bit word, with length bits of zero.
        const std::uint32_t end = static_cast<std::uint32_t>((207 + rtf.size()) % 4096) << 4;
        body += static_cast<char>(end >> 8);
        body += static_cast<char>(end & 0xFF);
        break;
    }
    // The size field counts the body plus the 12 header bytes after it: the raw size, the magic
    // and the CRC. The CRC covers only the body.
    return Le(static_cast<std::uint32_t>(body.size() + 12), 4) + Le(static_cast<std::uint32_t>(rtf.size()), 4) +
           Le(0x75465A4C, 4) + Le(RtfCrc(body), 4) + body;
}

constexpr std::uint32_t kSubject = 0x00018004;
constexpr std::uint32_t kBody = 0x0002800C;
constexpr std::uint32_t kMapiProps = 0x00069003;
constexpr std::uint32_t kRenderData = 0x00069002;
constexpr std::uint32_t kAttachTitle = 0x00018010;
constexpr std::uint32_t kAttachData = 0x0006800F;
constexpr std::uint32_t kAttachment = 0x00069005;

// A message-level attribute whose text carries an address.
const std::string kSubjectAttribute = Attribute(1, kSubject, "Minutes from dy@subject.example");
// Hides one address in each kind of property: UTF-16 text, compressed RTF, and an 8-bit string.
// The 8-bit string is 17 characters plus its terminating zero, hence the 18.
const std::string kMessageProperties =
    Attribute(1, kMapiProps,
              Properties({Property(0x001F, 0x0C1F, Utf16("ann@wide.example")),
                          Property(0x0102, 0x1009, CompressedRtf("{\\rtf1\\ansi write to bo@rtf.example \\par}")),
                          Property(0x001E, 0x0037, std::string("eight@bit.example", 18))}));
// Level-2 attributes for one attachment: render data opens it, then a short title of 12 characters
// plus a zero, the data holding an address, and a property block with the long name. The long name
// labels the member when the block is read whole.
const std::string kAttachmentAttributes =
    Attribute(2, kRenderData, std::string(14, '\0')) + Attribute(2, kAttachTitle, std::string("REPORT~1.TXT", 13)) +
    Attribute(2, kAttachData, "notes: cy@attached.example") +
    Attribute(2, kAttachment, Properties({Property(0x001F, 0x3707, Utf16("Quarterly report.txt"))}));

// Standard base64 with '=' padding and CR LF line ends, as MIME bodies use.
std::string Base64(const std::string& bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
        if (i + 1 < bytes.size()) group |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        for (std::size_t k = 0; k < 4; ++k) {
            // The k-th digit exists while i + k <= size. With 1 byte left only two digits come
            // out, followed by "==".
            text += i + k <= bytes.size() ? kDigits[(group >> (18 - 6 * k)) & 63] : '=';
        }
        // Breaks the line after every 57 input bytes, which is 76 digits: the group starting at
        // 54, 111 and so on ends a line.
        if (i % 57 == 54) text += "\r\n";
    }
    return text + "\r\n";
}

struct Outcome {
    Strings addresses;
    Strings members;
    Strings incomplete;
    std::string printed;  // what reached standard output
};

// Captures standard output around the read so each case can require that nothing was printed.
// `name` is the outer label that prefixes every member.
Outcome Read(const std::string& bytes, const std::string& name = "winmail.dat") {
    CollectingSink sink;
    testing::internal::CaptureStdout();
    ReadBytesInto(sink, bytes, [&](PeekableSource& source, ReadContext& context) {
        ReadContent(name, source, context, 0);
    });
    return {sink.addresses(), sink.members, sink.incomplete, testing::internal::GetCapturedStdout()};
}

}  // namespace

TEST(TnefReader, ReadsPropertiesBodiesAndAttachmentsAndNamesDamage) {
    const std::string whole = Tnef({kSubjectAttribute, kMessageProperties, kAttachmentAttributes});
    // Flipping the low bit of the last byte changes the high byte of the body attribute's
    // checksum.
    std::string badChecksum = Tnef({kSubjectAttribute, Attribute(1, kBody, "body of fi@body.example")});
    badChecksum.back() ^= 1;
    // Addresses are listed in byte order, as the sink's list is compared against them.
    const struct {
        const char* name;
        std::string bytes;
        Strings addresses;
        Strings members;
        Strings incomplete;
    } cases[] = {
        {"a message with an attachment", whole,
         {"ann@wide.example", "bo@rtf.example", "cy@attached.example", "dy@subject.example", "eight@bit.example"},
         {"winmail.dat › Quarterly report.txt"}, {}},
        {"cut short in the last attribute", whole.substr(0, whole.size() - 5),
         {"ann@wide.example", "bo@rtf.example", "cy@attached.example", "dy@subject.example", "eight@bit.example"},
         {"winmail.dat › REPORT~1.TXT"}, {"winmail.dat"}},
        {"a checksum that does not match", badChecksum, {"dy@subject.example", "fi@body.example"}, {},
         {"winmail.dat"}},
        {"a property block libytnef refuses",
         Tnef({Attribute(1, kMapiProps, Properties({Property(0x001E, 0x0037, "gi@refused.example"),
                                                    Property(0x0999, 0x0038, "x")}))}),
         {"gi@refused.example"}, {}, {"winmail.dat"}},
        {"nothing but the signature", Le(0x223E9F78, 4) + "hi@sig.example", {"hi@sig.example"}, {}, {"winmail.dat"}},
        {"an attachment without a name, holding a TNEF stream",
         Tnef({Attribute(2, kRenderData, std::string(14, '\0')),
               Attribute(2, kAttachData, Tnef({Attribute(1, kBody, "ja@inner.example")}))}),
         {"ja@inner.example"}, {"winmail.dat › attachment 1"}, {}},
    };
    // Each case is read afresh, and its name goes into any failure message.
    for (const auto& c : cases) {
        const Outcome outcome = Read(c.bytes);
        EXPECT_EQ(outcome.addresses, c.addresses) << c.name;
        EXPECT_EQ(outcome.members, c.members) << c.name;
        EXPECT_EQ(outcome.incomplete, c.incomplete) << c.name;
        EXPECT_EQ(outcome.printed, "") << c.name;
    }
}

// Outlook sends TNEF as a mail's application/ms-tnef part: read by its content.
TEST(TnefReader, ReadsTheTnefPartOfAMail) {
    // Leaves out the message properties, so only the subject's and the attachment's addresses come
    // from the TNEF part.
    const std::string tnef = Tnef({kSubjectAttribute, kAttachmentAttributes});
    // A two-part mail whose second part is the stream, base64-encoded and named winmail.dat.
    const std::string mail =
        "From: ka@sender.example\r\nTo: la@to.example\r\nSubject: minutes\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nSee the attachment.\r\n"
        "--b\r\nContent-Type: application/ms-tnef; name=\"winmail.dat\"\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"winmail.dat\"\r\n\r\n" +
        Base64(tnef) + "--b--\r\n";
    // Members nest: the mail's part first, then the attachment inside it, each prefixed by its
    // container.
    const Outcome outcome = Read(mail, "minutes.eml");
    EXPECT_EQ(outcome.addresses,
              (Strings{"cy@attached.example", "dy@subject.example", "ka@sender.example", "la@to.example"}));
    EXPECT_EQ(outcome.members,
              (Strings{"minutes.eml › winmail.dat", "minutes.eml › winmail.dat › Quarterly report.txt"}));
    EXPECT_EQ(outcome.incomplete, Strings{});
}
