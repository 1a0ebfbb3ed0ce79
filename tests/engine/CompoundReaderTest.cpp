#include "ArchiveFixtures.h"
#include "CollectingSink.h"
#include "CompoundFixture.h"
#include "PdfFixture.h"
#include "content/ContentReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

const std::string kSep = " \xE2\x80\xBA ";

CollectingSink ReadFile(const std::string& name, const std::string& bytes, const ContentLimits& limits = {}) {
    CollectingSink sink;
    MemorySource memory(bytes);
    PeekableSource source(memory);
    ReadContext context{sink, limits, true, ReadContent};
    ReadContent(name, source, context, 0);
    return sink;
}

// The shared-string table of a workbook whose first string, "dave@d.example",
// is split by a CONTINUE record before its "@" (8-bit, then UTF-16 after the
// CONTINUE's own flag byte), and whose second and third strings, "lead" and
// "@f.example", meet at the next record boundary, which is no seam inside a
// string.
std::string SplitSstWorkbook() {
    const std::string first = Le16(14) + std::string(1, '\x00') + "dave";
    const std::string sst = Le32(3) + Le32(3) + first;
    const std::string continued = std::string(1, '\x01') + Utf16Le("@d.example") + SstString("lead", false);
    return BiffWorkbook({BiffRecord(0x00FC, sst), BiffRecord(0x003C, continued),
                         BiffRecord(0x003C, SstString("@f.example", true))});
}

std::string UserDefinedProperties() {
    const std::string summary = PropertySection({{1, PropertyCodePage(1252)}, {2, PropertyLpstr("Quarterly")}});
    const std::string custom =
        PropertySection({{1, PropertyCodePage(1200)}, {2, PropertyLpwstr("cy@custom.example")}}, {});
    return PropertySetStream({summary, custom});
}

std::string Message() {
    const std::string attachedMessage = "__attach_version1.0_#00000001/" + MsgProperty(0x3701, 0x000D) + "/";
    return MakeCompoundFile({
        {"__properties_version1.0", std::string(32, '\0')},
        {MsgProperty(0x0C1F, 0x001F), Utf16Le("hal@sender.example")},
        {MsgProperty(0x0037, 0x001F), Utf16Le("Report")},
        {MsgProperty(0x1000, 0x001E), std::string("Body by ida@body.example") + '\0'},
        {MsgProperty(0x1009, 0x0102), LzfuLiterals("{\\rtf1\\ansi Write to rtf@body.example}")},
        {"__recip_version1.0_#00000000/" + MsgProperty(0x39FE, 0x001F), Utf16Le("jo@recipient.example")},
        {"__attach_version1.0_#00000000/" + MsgProperty(0x3707, 0x001F), Utf16Le("report.pdf")},
        {"__attach_version1.0_#00000000/" + MsgProperty(0x3701, 0x0102), PdfShowing("kim@pdf.example")},
        {attachedMessage + "__properties_version1.0", std::string(32, '\0')},
        {attachedMessage + MsgProperty(0x0C1F, 0x001F), Utf16Le("lu@nested.example")},
        {"__attach_version1.0_#00000001/" + MsgProperty(0x3001, 0x001F), Utf16Le("Forwarded")},
    });
}

}  // namespace

// Each row a compound file that shows one way its text is stored: the
// addresses found, the members shown and what is named incomplete.
TEST(CompoundReader, ReadsStreamsPropertiesRecordsAndMessages) {
    const auto [wordDocument, wordTable] =
        WordStreams({{"Write to ", false}, {"eve", false}, {"@word.example", true}, {" today\r", false}});
    const struct {
        const char* name;
        std::string bytes;
        Strings addresses;
        Strings members;
    } cases[] = {
        {"plain streams",
         MakeCompoundFile({{"notes", "ann@a.example"},
                           {"Data/inner.zip", MakeArchive("zip", "", {{"b.txt", "bo@zip.example"}})},
                           {"Data/Deep/paper", PdfShowing("pat@pdf.example")},
                           {"large", std::string(10000, 'x') + " big@large.example"}}),
         {"ann@a.example", "big@large.example", "bo@zip.example", "pat@pdf.example"},
         {"f" + kSep + "Data" + kSep + "Deep" + kSep + "paper", "f" + kSep + "Data" + kSep + "inner.zip",
          "f" + kSep + "Data" + kSep + "inner.zip" + kSep + "b.txt", "f" + kSep + "large", "f" + kSep + "notes"}},
        {"wide user-defined property",
         MakeCompoundFile({{"\x05" "DocumentSummaryInformation", UserDefinedProperties()}}),
         {"cy@custom.example"},
         {"f" + kSep + "\x05" "DocumentSummaryInformation"}},
        {"shared strings split by CONTINUE", MakeCompoundFile({{"Workbook", SplitSstWorkbook()}}),
         {"dave@d.example"},
         {"f" + kSep + "Workbook"}},
        {"Word pieces", MakeCompoundFile({{"WordDocument", wordDocument}, {"1Table", wordTable}}),
         {"eve@word.example"},
         {"f" + kSep + "1Table", "f" + kSep + "WordDocument"}},
        {"PowerPoint atoms",
         MakeCompoundFile({{"PowerPoint Document",
                            PptRecord(0x03E8, PptRecord(0x0FA0, Utf16Le("fay@slide.example")) +
                                                  PptRecord(0x0FA8, "gus@slide.example"), true)}}),
         {"fay@slide.example", "gus@slide.example"},
         {"f" + kSep + "PowerPoint Document"}},
        {"in a zip, copied to be read",
         MakeArchive("zip", "", {{"old.xls", MakeCompoundFile({{"Workbook", SplitSstWorkbook()}})}}),
         {"dave@d.example"},
         {"f" + kSep + "old.xls", "f" + kSep + "old.xls" + kSep + "Workbook"}},
        {"Outlook message", Message(),
         {"hal@sender.example", "ida@body.example", "jo@recipient.example", "kim@pdf.example",
          "lu@nested.example", "rtf@body.example"},
         {"f" + kSep + "attachment report.pdf", "f" + kSep + "attachment Forwarded"}},
    };
    for (const auto& c : cases) {
        const CollectingSink sink = ReadFile("f", c.bytes);
        EXPECT_EQ(sink.addresses(), c.addresses) << c.name;
        EXPECT_EQ(sink.members, c.members) << c.name;
        EXPECT_EQ(sink.incomplete, Strings{}) << c.name;
    }
}

// The joined text holds each string once, whole, and separate strings apart.
TEST(CompoundReader, JoinsAStringAcrossContinueButNotTwoStrings) {
    const CollectingSink sink = ReadFile("book.xls", MakeCompoundFile({{"Workbook", SplitSstWorkbook()}}));
    EXPECT_NE(sink.joined().find("dave@d.example\nlead\n@f.example\n"), std::string::npos) << sink.joined();
}

TEST(CompoundReader, NamesDamageAndKeepsWhatWasRead) {
    const std::string good = MakeCompoundFile({{"a", "first@ok.example"}, {"b", std::string(8000, 'y') + " second@ok.example"}});
    const std::string signatureOnly = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + " then text: mo@raw.example";
    const std::string locked = BiffWorkbook({BiffRecord(0x002F, std::string(54, '\x11')),
                                             BiffRecord(0x00FC, Le32(1) + Le32(1) + SstString("secret", false))});
    auto [wordDocument, wordTable] = WordStreams({{"hidden@w.example", false}});
    wordDocument[0x0A] = '\x00';
    wordDocument[0x0B] = '\x03';  // fEncrypted and fWhichTblStm
    // The directory's sector linked to itself in the allocation table: a
    // directory without end, refused before libgsf walks it.
    std::string looped = good;
    const auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(looped[at]) |
                                          static_cast<unsigned char>(looped[at + 1]) << 8 |
                                          static_cast<unsigned char>(looped[at + 2]) << 16 |
                                          static_cast<unsigned char>(looped[at + 3]) << 24);
    };
    const std::uint32_t directory = u32(0x30);
    looped.replace((u32(0x4C) + 1) * 512 + 4 * directory, 4, Le32(directory));
    const struct {
        const char* name;
        std::string bytes;
        Strings addresses;
        Strings incomplete;
    } cases[] = {
        {"header only", signatureOnly, {"mo@raw.example"}, {"x.doc"}},
        {"directory in a loop", looped, AddressesIn(looped), {"x.doc"}},
        {"encrypted workbook", MakeCompoundFile({{"Workbook", locked}, {"notes", "kept@ok.example"}}),
         {"kept@ok.example"}, {"x.doc" + kSep + "Workbook"}},
        {"encrypted Word document", MakeCompoundFile({{"WordDocument", wordDocument.substr(0, 1024)}, {"1Table", wordTable}}),
         {}, {"x.doc" + kSep + "WordDocument"}},
        {"cut in half", good.substr(0, good.size() / 2), AddressesIn(good.substr(0, good.size() / 2)), {"x.doc"}},
    };
    for (const auto& c : cases) {
        const CollectingSink sink = ReadFile("x.doc", c.bytes);
        EXPECT_EQ(sink.addresses(), c.addresses) << c.name;
        EXPECT_EQ(sink.incomplete, c.incomplete) << c.name;
    }
}

// A file of many streams that each repeat the same sectors decodes no more
// than its budget allows: it ends there, named, and the run goes on.
TEST(CompoundReader, EndsAtTheBudget) {
    std::vector<CompoundStream> streams;
    for (int i = 0; i < 8; ++i) streams.push_back({"s" + std::to_string(i), std::string(20000, 'z') + " n" + std::to_string(i) + "@b.example"});
    ContentLimits limits;
    limits.containerFloorBytes = 50000;
    limits.containerRatio = 0;
    const CollectingSink sink = ReadFile("bomb.doc", MakeCompoundFile(streams), limits);
    EXPECT_EQ(sink.addresses(), (Strings{"n0@b.example", "n1@b.example"}));
    EXPECT_EQ(sink.incomplete, Strings{"bomb.doc"});
}


// Inside a zip the file cannot seek: it is copied, here to the temporary
// file once past the 3000 bytes memory may hold, and read from there as a
// file read in place is.
TEST(CompoundReader, ReadsACopySpilledToDisk) {
    const std::string file = MakeCompoundFile({{"a", std::string(6000, 'q') + " one@copy.example"},
                                               {"b", std::string(9000, 'r') + " two@copy.example"}});
    const std::string zip = MakeArchive("zip", "", {{"c.doc", file}});
    ContentLimits limits;
    limits.replayBytes = 3000;
    const CollectingSink sink = ReadFile("z.zip", zip, limits);
    EXPECT_EQ(sink.addresses(), (Strings{"one@copy.example", "two@copy.example"}));
    EXPECT_EQ(sink.members, (Strings{"z.zip" + kSep + "c.doc", "z.zip" + kSep + "c.doc" + kSep + "a",
                                     "z.zip" + kSep + "c.doc" + kSep + "b"}));
    EXPECT_EQ(sink.incomplete, Strings{});
}
