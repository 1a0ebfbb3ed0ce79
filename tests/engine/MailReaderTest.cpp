#include "ArchiveFixtures.h"
#include "CollectingSink.h"
#include "formats/mail/MailReader.h"
#include "formats/mail/MailSourceStream.h"
#include "formats/mail/TransferEncodingDamage.h"
#include "SourceBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

std::string Base64(std::string_view bytes) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const auto byte = [&](std::size_t at) {
            return at < bytes.size() ? static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) : 0u;
        };
        const unsigned group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += kLetters[(group >> 18) & 63];
        out += kLetters[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? kLetters[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kLetters[group & 63] : '=';
        if (out.size() % 77 == 76) out += '\n';
    }
    return out;
}

// One uuencoded file: "begin 644 NAME", lines of up to 45 bytes, "`", "end".
std::string Uuencode(std::string_view name, std::string_view bytes) {
    const auto letter = [](unsigned six) { return six == 0 ? '`' : static_cast<char>(' ' + six); };
    std::string out = "begin 644 " + std::string(name) + "\n";
    for (std::size_t line = 0; line < bytes.size(); line += 45) {
        const std::size_t count = std::min<std::size_t>(45, bytes.size() - line);
        out += letter(static_cast<unsigned>(count));
        for (std::size_t i = line; i < line + count; i += 3) {
            unsigned group = 0;
            for (std::size_t k = 0; k < 3; ++k) {
                group <<= 8;
                if (i + k < line + count) group |= static_cast<unsigned char>(bytes[i + k]);
            }
            for (int shift = 18; shift >= 0; shift -= 6) out += letter((group >> shift) & 63);
        }
        out += "\n";
    }
    return out + "`\nend\n";
}

std::string WithCrLf(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

CollectingSink ReadMailBytes(std::string_view bytes, const std::string& name) {
    CollectingSink sink;
    ReadBytesInto(sink, bytes, [&](PeekableSource& source, ReadContext& context) { ReadMail(name, source, context, 0); });
    return sink;
}

std::string Concatenated(const Strings& streams) {
    std::string all;
    for (const std::string& stream : streams) all += stream;
    return all;
}

const std::string kSubjectWord = "=?UTF-8?B?" + Base64("Grüße an erin@example.com") + "?=";

const std::string kMultipart =
    "From: Dave Sender <dave@example.com>\n"
    "To: team@example.com\n"
    "Subject: " + kSubjectWord + "\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\n"
    "\n"
    "preamble\n"
    "--b1\n"
    "Content-Type: text/plain; charset=utf-8\n"
    "Content-Transfer-Encoding: base64\n"
    "\n" +
    Base64("Base64 body: alice@example.org\n") +
    "\n"
    "--b1\n"
    "Content-Type: text/plain; charset=utf-8\n"
    "Content-Transfer-Encoding: quoted-printable\n"
    "\n"
    "Write to bob.smith@exam=\n"
    "ple.net or =3Dcarol@example.com today.\n"
    "--b1\n"
    "Content-Type: text/plain\n"
    "Content-Disposition: attachment; filename=\"notes.txt\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n" +
    Base64("notes for frank@example.net") +
    "\n"
    "--b1--\n";

const Strings kMultipartAddresses = {"alice@example.org", "bob.smith@example.net",
                                     "carol@example.com", "dave@example.com",
                                     "erin@example.com",  "frank@example.net",
                                     "team@example.com"};

const std::string kMailbox =
    "From alice@example.org Mon Jan  1 00:00:00 2024\n"
    "From: alice@example.org\n"
    "Subject: one\n"
    "Content-Transfer-Encoding: base64\n"
    "\n" +
    Base64("first body to gina@example.com\n") +
    "\n"
    "\n"
    "From bob@example.net Tue Jan  2 00:00:00 2024\n"
    "From: bob@example.net\n"
    "Subject: two\n"
    "Content-Transfer-Encoding: base64\n"
    "\n" +
    Base64("second body to hank@example.com\n") + "\n";

const std::string kUuencoded =
    "Message-ID: <u1@example.com>\n"
    "Content-Type: application/octet-stream\n"
    "Content-Transfer-Encoding: x-uuencode\n"
    "\n" +
    Uuencode("list.txt", "uu holds ivy@example.org, and more text to fill a second line of "
                         "the file: kim@example.net\n");

const std::string kForwarded =
    "From: lee@example.com\n"
    "Subject: fwd\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\n"
    "\n"
    "--outer\n"
    "Content-Type: text/plain\n"
    "\n"
    "see below, mia@example.com\n"
    "--outer\n"
    "Content-Type: message/rfc822\n"
    "\n"
    "From: ned@example.org\n"
    "Subject: inner\n"
    "Content-Transfer-Encoding: base64\n"
    "\n" +
    Base64("inner body for opal@example.org\n") +
    "\n"
    "--outer--\n";

const std::string kDamagedBase64 =
    "From: pat@example.com\n"
    "Subject: broken\n"
    "Content-Transfer-Encoding: base64\n"
    "\n" +
    Base64("alice@example.org ") + "!!" + Base64("quinn@example.net") + "\n";

const std::string kMislabelled =
    "From: sam@example.com\n"
    "Subject: says base64, is not\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "plain text from rita@example.com\n";

}  // namespace

TEST(MailReader, FindsTheAddressesOfEveryFixture) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string fileName;
        Strings addresses;
        Strings members;
        Strings incomplete;
    };
    const Case cases[] = {
        {"multipart: base64, quoted-printable, encoded word, attachment", kMultipart, "mail.eml",
         kMultipartAddresses,
         {"mail.eml › part 1", "mail.eml › part 2", "mail.eml › notes.txt"},
         {}},
        {"the same with CR LF line ends", WithCrLf(kMultipart), "mail.eml", kMultipartAddresses,
         {"mail.eml › part 1", "mail.eml › part 2", "mail.eml › notes.txt"},
         {}},
        {"mbox of two mails with base64 bodies", kMailbox, "box.mbox",
         {"alice@example.org", "bob@example.net", "gina@example.com", "hank@example.com"},
         {"box.mbox › message 1 › part 1", "box.mbox › message 2 › part 1"},
         {}},
        {"uuencoded body", kUuencoded, "u.eml",
         {"ivy@example.org", "kim@example.net", "u1@example.com"},
         {"u.eml › part 1"},
         {}},
        {"forwarded message with a base64 body", kForwarded, "fwd.eml",
         {"lee@example.com", "mia@example.com", "ned@example.org", "opal@example.org"},
         {"fwd.eml › part 2"},
         {}},
        {"damaged base64: what decodes counts, the part is incomplete", kDamagedBase64, "bad.eml",
         {"alice@example.org", "pat@example.com", "quinn@example.net"},
         {"bad.eml › part 1"},
         {"bad.eml › part 1"}},
        {"text mislabelled base64 is also scanned as it stands", kMislabelled, "text.eml",
         {"rita@example.com", "sam@example.com"},
         {"text.eml › part 1"},
         {"text.eml › part 1"}},
    };
    for (const Case& c : cases) {
        const CollectingSink sink = ReadMailBytes(c.bytes, c.fileName);
        EXPECT_EQ(sink.addresses(), c.addresses) << c.name;
        EXPECT_EQ(sink.members, c.members) << c.name;
        EXPECT_EQ(sink.incomplete, c.incomplete) << c.name;
    }
}

TEST(MailReader, NeverScansEncodedContentAsItStands) {
    const CollectingSink sink = ReadMailBytes(kMultipart, "mail.eml");
    const std::string all = sink.joined();
    // Raw quoted-printable would give "bob.smith@exam" and "3Dcarol@example.com".
    EXPECT_EQ(all.find("exam=\n"), std::string::npos);
    EXPECT_EQ(all.find("=3D"), std::string::npos);
    EXPECT_EQ(all.find(Base64("Base64 body")), std::string::npos);
    // Everything around the encoded parts is delivered as it stands.
    EXPECT_NE(all.find("preamble\n--b1\nContent-Type: text/plain; charset=utf-8\n"),
              std::string::npos);
    EXPECT_NE(all.find("Subject: " + kSubjectWord + "\n"), std::string::npos);
    EXPECT_NE(all.find("Grüße an erin@example.com\n"), std::string::npos);
    EXPECT_NE(all.find("Write to bob.smith@example.net or =carol@example.com today."),
              std::string::npos);
}

TEST(MailReader, TextWithNothingToDecodeGivesExactlyItsBytes) {
    const std::string cases[] = {
        "Return-Path: <ivan@example.com>\n"
        "Date: Mon, 1 Jan 2024 10:00:00 +0000\n"
        "Subject: notes =?not an encoded word\n"
        "X-Note: a@b\n"
        "\n"
        "Body mentions judy@example.org and\n"
        "Content-Transfer-Encoding: base64\n"
        "YWxpY2U=\n"
        "=3Dnot@decoded.example soft=\n"
        "break@example.com",
        WithCrLf("From: x@example.com\nTo: y@example.com\nContent-Type: multipart/mixed; "
                 "boundary=q\n\n--q\nContent-Type: text/plain\n\nz=3D@example.com\n--q--\n"),
        "From a@example.com Mon Jan  1 00:00:00 2024\n"
        "From: a@example.com\nSubject: one\n\nbody b@example.com\n\n"
        "From c@example.com Mon Jan  1 00:00:00 2024\n"
        "From: c@example.com\nSubject: two\n\n>From the desk of d@example.com\n",
        "Package: notes\nMaintainer: Kim <kim@example.org>\n =?notes?= continued\n\n"
        "Package: more\nDepends: x\n\nlee@example.net\n",
    };
    for (const std::string& bytes : cases) {
        ASSERT_TRUE(LooksLikeMail(bytes)) << bytes;
        const CollectingSink sink = ReadMailBytes(bytes, "plain.txt");
        EXPECT_EQ(Concatenated(sink.streams), bytes);
        EXPECT_EQ(sink.addresses(), AddressesIn(bytes));
        EXPECT_TRUE(sink.members.empty());
        EXPECT_TRUE(sink.incomplete.empty());
    }
    // A single message is delivered as one stream.
    EXPECT_EQ(ReadMailBytes(cases[0], "plain.txt").streams, Strings{cases[0]});
}

TEST(MailReader, StopsBetweenMessagesWhenAsked) {
    CollectingSink sink;
    sink.stopAfterStreams = 1;
    ReadBytesInto(sink, kMailbox,
                  [](PeekableSource& source, ReadContext& context) { ReadMail("box.mbox", source, context, 0); });
    EXPECT_EQ(sink.addresses(), (Strings{"alice@example.org", "gina@example.com"}));
    EXPECT_EQ(sink.members, Strings{"box.mbox › message 1 › part 1"});
}

TEST(MailReader, ReadsTheRestAsItStandsFromAMessageTooLargeToKeep) {
    const auto mail = [](const std::string& sender, const std::string& body) {
        return "From " + sender + " Mon Jan  1 00:00:00 2024\nFrom: " + sender +
               "\nContent-Transfer-Encoding: base64\n\n" + Base64(body) + "\n\n";
    };
    std::string large = "From big@example.com Mon Jan  1 00:00:00 2024\nFrom: big@example.com\n\n";
    for (int line = 0; line < 6000; ++line) large += "filler text of a large message, line\n";
    large += "last line: tail@example.com\n\n";
    const std::string first = mail("one@example.com", "decoded uma@example.com");
    const std::string third = mail("three@example.com", "never decoded vic@example.com");
    const std::string mailbox = first + large + third;
    ASSERT_GT(large.size(), std::size_t{200} << 10);

    CollectingSink sink;
    ReadBytesInto(sink, mailbox, [](PeekableSource& source, ReadContext& context) {
        ReadMailWithMessageLimit("box.mbox", source, context, 0, std::size_t{160} << 10);
    });

    EXPECT_EQ(sink.addresses(), (Strings{"big@example.com", "one@example.com", "tail@example.com",
                                         "three@example.com", "uma@example.com"}));
    EXPECT_EQ(sink.members, Strings{"box.mbox › message 1 › part 1"});
    EXPECT_EQ(sink.incomplete, Strings{"box.mbox › message 2"});
    ASSERT_FALSE(sink.streams.empty());
    EXPECT_EQ(sink.streams.back(), large + third);
}

TEST(MailReader, TellsMailByItsFirstHeaderLines) {
    struct Case {
        const char* head;
        bool mail;
    };
    const Case cases[] = {
        {"From: a@b\nTo: c@d\n\nbody", true},
        {"Received: from x\n\tby y\nSubject: s\n", true},
        {"From someone Mon Jan 1 2024\nReturn-Path: <a@b>\nX-Mozilla-Status: 1\n", true},
        {"x-mailer: foo\r\nDate: today\r\n", true},
        {"MIME-Version: 1.0\nContent-Type: text/plain\n", true},
        {"Delivered-To: a@b\nMessage-ID: <1@b>\nfolded:\n  line\n", true},
        {"From: a@b\n", false},
        {"From: a@b\nTo: c@d", false},
        {"Hello: world\nFrom: a@b\n", true},
        {"Content-Type: text/plain\nFrom: a@b\n", true},
        {"Replied: Mon, 1 Jan 2024\nFrom: a@b\n\nbody", true},
        {"Forwarded: Tue, 2 Jan 2024\nTo: c@d\n\n", true},
        {"FCC: imap://x/Sent\nX-Identity-Key: id1\n", true},
        {"Name: a\nNot a field\n", false},
        {"Name: a\nBad\x01Name: b\n", false},
        {"Subject: hi\nthis is text\n", false},
        {"Subject : spaced\nDate: x\n", false},
        {"  From: a@b\nTo: c@d\n", false},
        {"\tcontinued\nFrom: a@b\nTo: c@d\n", false},
        {"From a letter I wrote\nDear Sir\n", false},
        {"From me\n\nFrom: a@b\nTo: c@d\n", false},
        {"Replied: Mon, 1 Jan 2024\nFrom a@b Mon Jan 1 12:00:00 2024\nFrom: a@b\nTo: c@d\n", true},
        {"X-Note: one\n\tfolded\nFrom a@b Mon Jan 1 12:00:00 2024\nSubject: s\nTo: c@d\n", true},
        {"Replied: Mon\nFrom a@b Mon Jan 1 12:00:00 2024\nDear Sir\n", false},
        {"Replied: Mon\n\nFrom a@b Mon Jan 1 12:00:00 2024\nFrom: a@b\nTo: c@d\n", false},
        {"Replied: Mon\nnot a field\nFrom a@b Mon Jan 1 12:00:00 2024\nFrom: a@b\nTo: c@d\n", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(LooksLikeMail(c.head), c.mail) << c.head;
}

TEST(TransferEncodingDamage, TellsDamagedEncodingsFromSoundOnes) {
    struct Case {
        const char* name;
        bool (*isDamaged)(std::string_view);
        const char* encoded;
        bool damaged;
    };
    const Case cases[] = {
        {"base64 with lines and padding", Base64IsDamaged, "YWxp\r\nY2U=\n", false},
        {"base64 without padding", Base64IsDamaged, "YWxpY2U", false},
        {"base64 with a foreign byte", Base64IsDamaged, "YWxp!Y2U=", true},
        {"base64 with data after padding", Base64IsDamaged, "YQ==YWxp", true},
        {"base64 with one letter left over", Base64IsDamaged, "YWxpY", true},
        {"quoted-printable soft breaks and escapes", QuotedPrintableIsDamaged,
         "a=3Db=\r\nc=  \nd=", false},
        {"quoted-printable lower-case hex", QuotedPrintableIsDamaged, "=3d", false},
        {"quoted-printable bad escape", QuotedPrintableIsDamaged, "a=ZZb", true},
        {"quoted-printable escape cut short", QuotedPrintableIsDamaged, "a=4", true},
        {"uuencode whole", UuencodeIsDamaged, "begin 644 f\n#86)C\n`\nend\n", false},
        {"uuencode without end", UuencodeIsDamaged, "begin 644 f\n#86)C\n", true},
        {"uuencode without begin", UuencodeIsDamaged, "#86)C\nend\n", true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.isDamaged(c.encoded), c.damaged) << c.name;
}

namespace {

const std::string kGreeting = "Hello from pat@example.org\n";

}  // namespace

// Mail clients put notes of their own before the usual fields; the form of
// the header block tells mail, so the base64 part below is decoded.
TEST(MailReader, ReadsMessagesWhateverTheirFirstFieldIsNamed) {
    for (const std::string first :
         {"Replied: Mon, 01 Jan 2024 10:00:00 +0000", "Forwarded: Mon, 01 Jan 2024 10:00:00 +0000",
          "FCC: imap://me@example.net/Sent", "Content-Type: text/plain; charset=utf-8"}) {
        const std::string mail = first + "\nFrom: sender@example.com\n"
                                 "Content-Transfer-Encoding: base64\n\n" + Base64(kGreeting) + "\n";
        CollectingSink sink;
        ReadBytesInto(sink, mail, [](PeekableSource& source, ReadContext& context) {
            ReadContent("saved", source, context, 0);
        });
        EXPECT_EQ(sink.members, Strings{"saved › part 1"}) << first;
        Strings expected = {"pat@example.org", "sender@example.com"};
        if (first.starts_with("FCC")) expected.insert(expected.begin(), "me@example.net");
        EXPECT_EQ(sink.addresses(), expected) << first;
        EXPECT_EQ(sink.incomplete, Strings{}) << first;
    }
}

namespace {

// Throws once `throwAfter` bytes were read, as a member's source may.
class ThrowingSource : public ByteSource {
public:
    ThrowingSource(std::string_view bytes, std::size_t throwAfter)
        : FBytes(bytes), FThrowAfter(throwAfter) {}
    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override {
        if (FAt >= FThrowAfter) throw std::runtime_error("source failed at " + std::to_string(FAt));
        const std::size_t count = std::min({capacity, FBytes.size() - FAt, FThrowAfter - FAt});
        std::copy_n(FBytes.data() + FAt, count, buffer);
        FAt += count;
        return count;
    }

private:
    std::string_view FBytes;
    std::size_t FThrowAfter;
    std::size_t FAt = 0;
};

}  // namespace

// The parser pulls through C frames; what the source throws waits until the
// parser returned, then passes on as it was.
TEST(MailReader, PassesOnWhatTheSourceThrowsOnceTheParserReturned) {
    std::string mail = "From: a@example.com\nSubject: s\n\n";
    while (mail.size() < (200u << 10)) mail += "body line with b@example.com in it\n";
    for (const std::size_t throwAfter : {std::size_t{0}, std::size_t{10}, std::size_t{100} << 10}) {
        ThrowingSource throwing(mail, throwAfter);
        PeekableSource source(throwing);
        CollectingSink sink;
        ReadContext context{sink, ContentLimits{}, true, ReadContent};
        try {
            ReadMail("m.eml", source, context, 0);
            ADD_FAILURE() << "nothing thrown after " << throwAfter;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "source failed at " + std::to_string(throwAfter));
        }
    }
    // The same from a zip's member: libarchive holds what the file threw,
    // the member's read throws it again inside GMime's pull, the window
    // holds it until the parser returned.
    const std::string zip = MakeArchive("zip", "", {{"m.eml", mail}}, "zip:compression=store");
    for (const std::size_t throwAfter : {std::size_t{1} << 10, std::size_t{150} << 10}) {
        ThrowingSource throwing(zip, throwAfter);
        PeekableSource source(throwing);
        CollectingSink sink;
        ReadContext context{sink, ContentLimits{}, true, ReadContent};
        try {
            ReadContent("m.zip", source, context, 0);
            ADD_FAILURE() << "nothing thrown after " << throwAfter;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "source failed at " + std::to_string(throwAfter));
        }
    }
    // GMime is left sound: the next message reads as ever.
    EXPECT_EQ(ReadMailBytes("From: c@example.com\nTo: d@example.com\n\nhi\n",
                            "n.eml").addresses(),
              (Strings{"c@example.com", "d@example.com"}));
}

// Damage and hostility GMime does not take whole: the message is named and
// what it left is still read as it stands.
TEST(MailReader, NamesAMessageGMimeCouldNotTakeWhole) {
    std::string nested = "From: n@example.com\nMIME-Version: 1.0\n";
    for (int level = 0; level < 1100; ++level) {
        nested += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(level) + "\"\n\n--b" +
                  std::to_string(level) + "\n";
    }
    nested += "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n" + Base64(kGreeting) + "\n";

    const std::string longField = "From: long@example.com\nX-Long: " + std::string(3 << 20, 'x') +
                                  "\nContent-Transfer-Encoding: base64\n\n" + Base64(kGreeting) +
                                  "\ntail@example.net\n";

    const std::string shortUuLine = "From: uu@example.com\nContent-Transfer-Encoding: x-uuencode\n\n"
                                    "begin 644 notes.txt\n"
                                    "M86)C9&5F\n" +  // promises 45 bytes, holds 6: "abcdef"
                                    Uuencode("", "bob@example.com\n").substr(std::string("begin 644 \n").size());
    struct Case {
        const char* name;
        std::string mail;
        Strings addresses;
        Strings members;
        Strings incomplete;
    };
    const Case cases[] = {
        {"multiparts nested beyond GMime's limit", nested, {"n@example.com"}, {}, {"m.eml"}},
        {"a header field of 3 MiB", longField, {"long@example.com", "tail@example.net"}, {}, {"m.eml"}},
        {"a uuencoded line shorter than it says", shortUuLine, {"bob@example.com", "uu@example.com"},
         {"m.eml › part 1"}, {"m.eml › part 1"}},
    };
    for (const Case& c : cases) {
        const CollectingSink sink = ReadMailBytes(c.mail, "m.eml");
        EXPECT_EQ(sink.addresses(), c.addresses) << c.name;
        EXPECT_EQ(sink.members, c.members) << c.name;
        EXPECT_EQ(sink.incomplete, c.incomplete) << c.name;
    }
    const CollectingSink uu = ReadMailBytes(shortUuLine, "m.eml");
    ASSERT_EQ(uu.members.size(), 1u);
    EXPECT_NE(uu.joined().find("abcdef\nbob@example.com\n"), std::string::npos);
}

// An mbox's own bytes pay for what its attachments decode, as a zip's do.
TEST(MailReader, CountsTheChosenFilesBytesTowardsItsBudget) {
    for (const unsigned depth : {0u, 1u}) {
        CollectingSink sink;
        std::uint64_t counted = 1;
        ReadBytesInto(sink, kMultipart, [&](PeekableSource& source, ReadContext& context) {
            ReadMail("m.eml", source, context, depth);
            counted = context.fileBytesRead;
        });
        EXPECT_EQ(counted, depth == 0 ? kMultipart.size() : 0u) << depth;
    }
}

namespace {

// The whole view, read as the parser reads it, in blocks of `block` bytes.
std::string ViewOf(MailSourceWindow& window, std::size_t block) {
    std::string view;
    std::string buffer(block, '\0');
    for (std::int64_t got; (got = window.readAt(static_cast<std::int64_t>(view.size()), buffer.data(), block, true)) > 0;) {
        view.append(buffer, 0, static_cast<std::size_t>(got));
    }
    return view;
}

}  // namespace

// The parser is shown a mailbox message's plain header block with its
// Content- fields only; every other block, and every other byte, as it stands.
TEST(MailSourceWindow, ShowsPlainMailboxHeaderBlocksWithTheirContentFieldsOnly) {
    const std::string from = "From a@example.com Mon Jan  1 00:00:00 2024\n";
    std::string manyFields;
    while (manyFields.size() <= (std::size_t{256} << 10)) manyFields += "X-A: 1\n";
    struct Case {
        const char* name;
        std::string mailbox;
        std::string view;
        Strings leftOut;  // the names of the fields left out, in order
    };
    const Case cases[] = {
        {"folded fields, a Content- field of any letter case",
         from + "Subject: one\n two\nCONTENT-type: text/plain;\n\tcharset=utf-8\nTo: b@example.com\n"
                "Content-Transfer-Encoding: base64\n\nYWJj\n",
         from + "CONTENT-type: text/plain;\n\tcharset=utf-8\nContent-Transfer-Encoding: base64\n\nYWJj\n",
         {"Subject", "To"}},
        {"CR LF line ends", WithCrLf(from + "To: b@example.com\nContent-Type: text/plain\n\nbody\n"),
         WithCrLf(from + "Content-Type: text/plain\n\nbody\n"), {"To"}},
        {"a message in the body starts a block of its own",
         from + "To: b@example.com\n\nbody\n" + from + "X-A: 1\nContent-Type: text/plain\n\nmore\n",
         from + "\nbody\n" + from + "Content-Type: text/plain\n\nmore\n", {"To", "X-A"}},
        {"a blank before the colon", from + "Subject : s\nContent-Type: text/plain\n\nbody\n",
         from + "Subject : s\nContent-Type: text/plain\n\nbody\n", {}},
        {"a continuation first", from + " folded\nTo: b@example.com\n\nbody\n",
         from + " folded\nTo: b@example.com\n\nbody\n", {}},
        {"a line that is no field", from + "To: b@example.com\nnot a field\n\nbody\n",
         from + "To: b@example.com\nnot a field\n\nbody\n", {}},
        {"a byte beyond ASCII in a name", from + "X-\xE9: v\nTo: b@example.com\n\nbody\n",
         from + "X-\xE9: v\nTo: b@example.com\n\nbody\n", {}},
        {"a NUL byte in a value", from + std::string("To: b@\0example.com\n\nbody\n", 25),
         from + std::string("To: b@\0example.com\n\nbody\n", 25), {}},
        {"no empty line before the end", from + "To: b@example.com\nSubject: s\n",
         from + "To: b@example.com\nSubject: s\n", {}},
        {"a From line where the block should be", from + from + "To: b@example.com\n\nbody\n",
         from + from + "\nbody\n", {"To"}},
        {"a block longer than any real one", from + manyFields + "\nbody\n", from + manyFields + "\nbody\n", {}},
    };
    for (const Case& c : cases) {
        for (const std::size_t step : {std::size_t{3}, c.mailbox.size()}) {
            TrickleSource trickling(std::string(c.mailbox), step);
            MailSourceWindow window(trickling, std::size_t{1} << 20, std::size_t{1} << 20, true);
            EXPECT_EQ(ViewOf(window, 7), c.view) << c.name << ", " << step;
            Strings names;
            for (const MailSourceWindow::LeftOutField& field : window.leftOutFields(0, window.end())) {
                names.emplace_back(window.bytes(field.begin, field.value - 1));
            }
            EXPECT_EQ(names, c.leftOut) << c.name << ", " << step;
            // The body's bytes are where the view puts them.
            const std::size_t inView = c.view.rfind("body");
            if (inView != std::string::npos) {
                EXPECT_EQ(window.rawOffsetOf(static_cast<std::int64_t>(inView)),
                          static_cast<std::int64_t>(c.mailbox.rfind("body")))
                    << c.name;
            }
        }
    }
    // Without lean headers (a single message) the view is the bytes.
    const std::string message = "To: b@example.com\nContent-Type: text/plain\n\nbody\n";
    MemorySource memory(message);
    MailSourceWindow window(memory, std::size_t{1} << 20, std::size_t{1} << 20);
    EXPECT_EQ(ViewOf(window, 5), message);
    EXPECT_TRUE(window.leftOutFields(0, window.end()).empty());
}

// The fields GMime is not shown still give their encoded words, decoded as
// GMime decodes them, in the order of the header block.
TEST(MailReader, DecodesTheEncodedWordsOfFieldsLeftOutOfTheParsersView) {
    const std::string quoted = "=?iso-8859-1?Q?caf=E9_to_quinn=40example=2Enet?=";
    const std::string mailbox =
        "From a@example.com Mon Jan  1 00:00:00 2024\n"
        "From: " + kSubjectWord + " <a@example.com>\n"
        "Subject: first\n " + quoted + "\n"
        "Content-Type: text/plain\n"
        "Content-Disposition: attachment; filename=\"=?UTF-8?Q?b=C3=A4r.txt?=\"\n"
        "Content-Transfer-Encoding: base64\n"
        "\n" + Base64("decoded body of rose@example.org\n") + "\n"
        "\n"
        "From b@example.com Mon Jan  1 00:00:00 2024\n"
        "Subject : not plain " + kSubjectWord + "\n"
        "Content-Transfer-Encoding: base64\n"
        "\n" + Base64("second body of sid@example.com\n") + "\n";
    const CollectingSink sink = ReadMailBytes(mailbox, "box.mbox");
    EXPECT_EQ(sink.members, (Strings{"box.mbox › message 1 › bär.txt", "box.mbox › message 2 › part 1"}));
    EXPECT_EQ(sink.incomplete, Strings{});
    EXPECT_EQ(sink.addresses(), (Strings{"a@example.com", "b@example.com", "erin@example.com",
                                         "quinn@example.net", "rose@example.org", "sid@example.com"}));
    const std::string all = sink.joined();
    EXPECT_NE(all.find("Grüße an erin@example.com <a@example.com>\nfirst café to quinn@example.net\n"),
              std::string::npos);
    EXPECT_NE(all.find("not plain Grüße an erin@example.com\n"), std::string::npos);
}

namespace {

// Every call a reader makes on its sink, in order, one line each; a text
// is read in small odd-sized blocks. stopRequested() turns true once
// `stopAfterEvents` calls were made.
class EventSink : public ContentSink {
public:
    Strings events;
    std::size_t stopAfterEvents = static_cast<std::size_t>(-1);

    void scanText(ByteSource& text) override {
        std::string bytes;
        std::uint8_t block[13];
        while (const std::size_t got = text.read(block, sizeof block)) bytes.append(reinterpret_cast<char*>(block), got);
        events.push_back("text " + bytes);
    }
    void beginMember(const std::string& displayName) override { events.push_back("member " + displayName); }
    void endMember() override { events.push_back("end member"); }
    void beginIdentifiers() override { events.push_back("identifiers"); }
    void endIdentifiers() override { events.push_back("end identifiers"); }
    bool marksIdentifiers() const override { return true; }
    void reportIncomplete(const std::string& displayName) override { events.push_back("incomplete " + displayName); }
    bool stopRequested() const override { return events.size() >= stopAfterEvents; }
};

// What reading `mailbox` in pieces of `pieceBytes` (0: one parser) gives
// the sink, and what it counts of the file's bytes.
struct MailboxRead {
    Strings events;
    std::uint64_t fileBytesRead = 0;
};

MailboxRead ReadMailboxEvents(std::string_view mailbox, std::size_t pieceBytes, std::size_t maxMessageBytes) {
    MemorySource bytes(mailbox);
    PeekableSource source(bytes);
    MailboxRead read;
    EventSink sink;
    ReadContext context{sink, ContentLimits{}, true, ReadContent};
    ReadMailWithMessageLimit("box.mbox", source, context, 0, maxMessageBytes, pieceBytes);
    read.events = std::move(sink.events);
    read.fileBytesRead = context.fileBytesRead;
    return read;
}

std::string MboxMessage(const std::string& sender, const std::string& rest) {
    return "From " + sender + " Mon Jan  1 00:00:00 2024\nFrom: " + sender + "\nMessage-ID: <" + sender + ">\n" + rest;
}

const std::string kPiecesMultipart = MboxMessage(
    "multi@example.com",
    "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"p1\"\n\n--p1\n"
    "Content-Type: text/plain\n\nbefore a From line in a part, to amy@example.com\n"
    "From inside@example.net Mon Jan  1 00:00:00 2024\n"
    "Content-Transfer-Encoding: base64\n\n" + Base64("after it, bo@example.org") + "\n--p1\n"
    "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n" + Base64("part two, cy@example.org") +
    "\n--p1--\n\n");

const std::string kPiecesForwarded = MboxMessage(
    "fwd@example.com",
    "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"o\"\n\n--o\nContent-Type: message/rfc822\n\n"
    "From: inner@example.org\nContent-Type: multipart/mixed; boundary=\"i\"\n\n--i\n"
    "Content-Transfer-Encoding: base64\n\n" + Base64("inner dee@example.org") + "\n"
    "From nested@example.net Mon Jan  1 00:00:00 2024\n"
    "Content-Transfer-Encoding: quoted-printable\n\nqp ed=\n@example.org\n--i--\n--o--\n\n");

}  // namespace

// A mailbox parsed in pieces, cut at "From " lines on two threads, gives
// its sink exactly what one parser gives, however the mailbox is made and
// wherever it is cut.
TEST(MailReader, ReadsAMailboxInPiecesAsOneParserDoes) {
    const std::string plain = MboxMessage("ann@example.com", "Subject: =?UTF-8?Q?hi_eve@example.org?=\n\nbody\n\n");
    const std::string base64 = MboxMessage("ben@example.com", "Content-Transfer-Encoding: base64\n\n" +
                                                                  Base64("decoded fay@example.com\n") + "\n\n");
    const std::string fromInBody = MboxMessage("cal@example.com", "\nFrom the body, gus@example.com\n"
                                                                  ">From quoted\nFromage\nFrom: not a field\n\n");
    const std::string headerOnly = "From hal@example.com Mon Jan  1 00:00:00 2024\nFrom: hal@example.com\n"
                                   "X-Note: a header block cut by a From line\n";
    const std::string longFromLine = "From " + std::string(6000, 'x') + "@example.com\nFrom: long@example.com\n\nbody\n\n";
    const std::string longField = MboxMessage("wide@example.com", "X-Long: " + std::string(3 << 20, 'y') +
                                                                      "\n\nwide body ida@example.com\n\n");
    const std::string uuencoded = MboxMessage("uu@example.com", "Content-Transfer-Encoding: x-uuencode\n\n" +
                                                                    Uuencode("f.txt", "uu jo@example.org\n") + "\n");
    const std::string damaged = MboxMessage("dmg@example.com", "Content-Transfer-Encoding: base64\n\n" +
                                                                   Base64("ka@example.org ") + "!!\n\n");
    const std::string empty = "From empty@example.com Mon Jan  1 00:00:00 2024\n";
    // Under a message limit of 1 MiB a piece is cut within 256 KiB or not at all.
    std::string filler;
    while (filler.size() < (400u << 10)) filler += "filler line of a large message, lee@example.com\n";
    const std::string large = MboxMessage("large@example.com", "\n" + filler + "\n");
    const std::string tooLarge = MboxMessage("huge@example.com", "\n" + filler + filler + filler + "\n");
    const std::string mailbox = plain + base64 + kPiecesMultipart + kPiecesForwarded + uuencoded + damaged;
    // Messages GMime makes nothing of: the rest is read as it stands, from
    // the source (GMime takes "From the body" for a "From " line).
    struct Row {
        const char* name;
        std::string mailbox;
        bool restAsItStands;
        std::size_t maxMessageBytes = kMaxMessageBytes;
    };
    const Row rows[] = {
        {"messages of every kind", mailbox, false},
        {"CRLF line ends", WithCrLf(mailbox), false},
        {"cut in the middle of a message", mailbox.substr(0, mailbox.size() - 200), false},
        {"cut inside a header block", plain + base64 + headerOnly.substr(0, 70), false},
        {"a header block ended by a From line", plain + headerOnly + base64 + headerOnly, false},
        {"empty messages", empty + empty + plain + empty + empty + base64 + empty, false},
        {"a client's notes first", "Replied: yes\nX-Folder: inbox\n" + plain + base64 + kPiecesForwarded, false},
        {"no line end at its end", plain + base64 + "From last@example.com Mon Jan  1 00:00:00 2024\nFrom: x@example.com", false},
        {"a From line in a body", plain + base64 + fromInBody + kPiecesMultipart + uuencoded, true},
        {"a From line longer than a cut takes", plain + longFromLine + base64 + uuencoded, true},
        {"a header field too long to parse first", longField + plain + kPiecesMultipart + base64 + damaged, true},
        {"a header field too long to parse", plain + base64 + longField + kPiecesMultipart, true},
        {"a message too large to cut around", plain + base64 + large + kPiecesMultipart + base64, false, 1u << 20},
        {"a message too large to keep", plain + base64 + tooLarge + kPiecesMultipart + base64, true, 1u << 20},
    };
    for (const Row& row : rows) {
        const MailboxRead one = ReadMailboxEvents(row.mailbox, 0, row.maxMessageBytes);
        ASSERT_GT(one.events.size(), 1u) << row.name;
        for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{300}, std::size_t{2000}}) {
            const MailboxRead pieces = ReadMailboxEvents(row.mailbox, pieceBytes, row.maxMessageBytes);
            EXPECT_EQ(pieces.events, one.events) << row.name << ", pieces of " << pieceBytes;
            // What is read as it stands is not counted (no attachment of
            // the file is decoded after it).
            if (!row.restAsItStands) {
                EXPECT_EQ(pieces.fileBytesRead, row.mailbox.size()) << row.name << ", pieces of " << pieceBytes;
                EXPECT_EQ(one.fileBytesRead, row.mailbox.size()) << row.name;
            }
        }
    }
    // The window stops inside the header field that is too long, while
    // GMime may be reading ahead past the end of the message before it:
    // that message is still whole, the next one is named.
    Strings named;
    for (const std::string& event : ReadMailboxEvents(plain + base64 + longField + base64, 0, kMaxMessageBytes).events) {
        if (event.starts_with("member ") || event.starts_with("incomplete ")) named.push_back(event);
    }
    EXPECT_EQ(named, (Strings{"member box.mbox › message 2 › part 1", "incomplete box.mbox › message 3"}));
}

// A stop between messages, and a source that fails part way, end the
// reading in pieces where they end one parser's.
TEST(MailReader, StopsAndFailsInPiecesWhereOneParserDoes) {
    std::string mailbox;
    for (std::size_t i = 0; i < 40; ++i) {
        mailbox += MboxMessage("m" + std::to_string(i) + "@example.com",
                               "Content-Transfer-Encoding: base64\n\n" +
                                   Base64("body " + std::string(3000 + 97 * i, 'z') + " n" + std::to_string(i) + "@example.org\n") +
                                   "\n\n");
    }
    ASSERT_GT(mailbox.size(), std::size_t{192} << 10);
    const auto events = [&](std::size_t pieceBytes, std::size_t stopAfter, std::size_t throwAfter) {
        ThrowingSource bytes(mailbox, throwAfter);
        PeekableSource source(bytes);
        EventSink sink;
        sink.stopAfterEvents = stopAfter;
        ReadContext context{sink, ContentLimits{}, true, ReadContent};
        try {
            ReadMailWithMessageLimit("box.mbox", source, context, 0, kMaxMessageBytes, pieceBytes);
        } catch (const std::runtime_error& error) {
            sink.events.push_back(std::string("thrown ") + error.what());
        }
        return sink.events;
    };
    const std::size_t never = static_cast<std::size_t>(-1);
    for (const std::size_t stopAfter : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{60}}) {
        EXPECT_EQ(events(4096, stopAfter, never), events(0, stopAfter, never)) << "stop after " << stopAfter;
    }
    for (const std::size_t throwAfter : {std::size_t{0}, std::size_t{100}, std::size_t{64} << 10, std::size_t{100} << 10,
                                         std::size_t{130} << 10, mailbox.size()}) {
        const Strings one = events(0, never, throwAfter);
        EXPECT_EQ(one.back(), "thrown source failed at " + std::to_string(throwAfter));
        EXPECT_EQ(events(4096, never, throwAfter), one) << "thrown after " << throwAfter;
    }
}
