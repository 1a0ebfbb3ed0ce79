#include "ArchiveFixtures.h"
#include "CollectingSink.h"
#include "formats/archive/ContainerSignature.h"
#include "content/ContentReader.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using Addresses = std::set<std::string>;
using Names = std::vector<std::string>;

const std::string kSep = " \xE2\x80\xBA ";

struct Outcome {
    CollectingSink sink;
    std::uint64_t decodedBytes = 0;

    Addresses addresses() const {
        const std::vector<std::string> found = sink.addresses();
        return {found.begin(), found.end()};
    }
};

// Reads `bytes` as the content of a chosen file named "f".
Outcome readAll(const std::string& bytes, const ContentLimits& limits = {}, bool lookInside = true) {
    Outcome outcome;
    MemorySource memory(bytes);
    PeekableSource source(memory);
    ReadContext context{outcome.sink, limits, lookInside};
    ReadContent("f", source, context, 0);
    outcome.decodedBytes = context.decodedBytes;
    return outcome;
}

// Text whose bytes do not compress much, with no '@' in it.
std::string noise(std::size_t size, std::uint32_t seed) {
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        text += static_cast<char>('a' + (seed >> 24) % 26);
        if (seed % 7 == 0) text += ' ';
    }
    return text;
}

std::string xmlPart(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body;
}

std::string makeXlsx() {
    return MakeArchive(
        "zip", "",
        {{"[Content_Types].xml", xmlPart("<Types/>")},
         {"xl/sharedStrings.xml",
          xmlPart("<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                  "<si><r><t>frank</t></r><r><rPr><b/></rPr><t>@q.example</t></r></si>"
                  "<si><t>gina@w.example</t></si><si><t>Boss</t></si></sst>")}});
}

std::string makeOdt() {
    return MakeArchive(
        "zip", "",
        {{"mimetype", "application/vnd.oasis.opendocument.text"},
         {"content.xml",
          xmlPart("<office:document-content "
                  "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                  "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
                  "<office:body><office:text><text:p>hal<text:span>@r.example</text:span></text:p>"
                  "<text:h>ivy@s.example</text:h><text:p>Next</text:p>"
                  "<text:list><text:list-item><text:p>li@l.example</text:p></text:list-item>"
                  "<text:list-item><text:p>Second</text:p></text:list-item></text:list>"
                  "</office:text></office:body></office:document-content>")}});
}

std::string makeEpub() {
    return MakeArchive(
        "zip", "",
        {{"mimetype", "application/epub+zip"},
         {"OEBPS/ch1.xhtml",
          xmlPart("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
                  "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">"
                  "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>"
                  "<p>jo<em>@t.example</em>&nbsp;</p><p>Hi</p><div>kim@u.example</div>Tail"
                  "<table><tr><td>td@c.example</td><td>Cell</td></tr></table></body></html>")}});
}

std::string nestedZips(unsigned levels, const std::string& innermost) {
    std::string content = innermost;
    std::string path = "deep.txt";
    for (unsigned level = levels; level > 0; --level) {
        content = MakeArchive("zip", "", {{path, content}});
        path = std::to_string(level - 1);  // its name inside the next one out
    }
    return content;
}

struct ReadCase {
    const char* name;
    std::string bytes;
    Addresses expected;
    Names incomplete;
};

}  // namespace

TEST(ContentReader, FindsTheAddressesInsideEveryKindOfContainer) {
    const std::string text = "From: a.b@one.example\nTo: c@two.example\n";
    const Addresses textAddresses{"a.b@one.example", "c@two.example"};
    const std::string docx = MakeDocx(
        "<w:p><w:r><w:t>jane.doe</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>@contoso</w:t></w:r>"
        "<w:r><w:t>.example</w:t></w:r></w:p>"
        "<w:p><w:r><w:t>write to bob@x.example</w:t></w:r></w:p><w:p><w:r><w:t>Thanks</w:t></w:r></w:p>"
        "<w:p><w:r><w:t>dave&#64;z.example</w:t><w:tab/><w:t>Tabbed</w:t></w:r></w:p>",
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/hyperlink\" Target=\"mailto:carol@y.example\" TargetMode=\"External\"/>");
    const Addresses docxAddresses{"bob@x.example", "carol@y.example", "dave@z.example",
                                  "jane.doe@contoso.example"};
    const std::string bomb =
        "<!DOCTYPE w:document [<!ENTITY lol \"lollollollollollollollollollol\">"
        "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
        "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
        "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">]>";
    const ReadCase cases[] = {
        {"gzip stream", Compress("gzip", text), textAddresses, {}},
        {"bzip2 stream", Compress("bzip2", text), textAddresses, {}},
        {"xz stream", Compress("xz", text), textAddresses, {}},
        {"zstd stream", Compress("zstd", text), textAddresses, {}},
        {"lz4 stream", Compress("lz4", text), textAddresses, {}},
        {"zip", MakeArchive("zip", "", {{"a.txt", text}, {"b.txt", "e@five.example"}}),
         {"a.b@one.example", "c@two.example", "e@five.example"}, {}},
        {"tar.gz", MakeArchive("ustar", "gzip", {{"d/a.txt", text}}), textAddresses, {}},
        {"tar.xz", MakeArchive("ustar", "xz", {{"d/a.txt", text}}), textAddresses, {}},
        {"cpio", MakeArchive("cpio", "", {{"a.txt", text}}), textAddresses, {}},
        {"ar", MakeArchive("argnu", "", {{"a.txt", text}}), textAddresses, {}},
        {"iso 9660", MakeArchive("iso9660", "", {{"a.txt", text}}), textAddresses, {}},
        {"7z", MakeArchive("7zip", "", {{"a.txt", text}, {"b.txt", "e@five.example"}}),
         {"a.b@one.example", "c@two.example", "e@five.example"}, {}},
        {"UTF-16 text in a gzip stream", Compress("gzip", std::string("\xFF\xFEu\0@\0v\0", 8)),
         {"u@v"}, {}},
        {"zip in a tar.gz in a gzip",
         Compress("gzip", MakeArchive("ustar", "gzip",
                                      {{"in.zip", MakeArchive("zip", "", {{"x.txt", text}})}})),
         textAddresses, {}},
        {"Word document", docx, docxAddresses, {}},
        {"Word document in a zip", MakeArchive("zip", "", {{"report.bin", docx}}), docxAddresses, {}},
        {"spreadsheet", makeXlsx(), {"frank@q.example", "gina@w.example"}, {}},
        {"OpenDocument text", makeOdt(), {"hal@r.example", "ivy@s.example", "li@l.example"}, {}},
        {"EPUB", makeEpub(), {"jo@t.example", "kim@u.example", "td@c.example"}, {}},
        {"XML in a zip that is no document: stored bytes only",
         MakeArchive("zip", "", {{"notes.xml", "<a><b>lee</b>@v.example</a>"}}), {}, {}},
        {"entity bomb in a Word part is not expanded",
         MakeArchive("zip", "",
                     {{"[Content_Types].xml", "<Types/>"},
                      {"word/document.xml", xmlPart(bomb + "<w:document><w:p><w:t>&lol4;</w:t></w:p>"
                                                           "<w:p><w:t>ok@x.example</w:t></w:p></w:document>")}}),
         {"ok@x.example"}, {"f" + kSep + "word/document.xml"}},
        {"unclosed Word part keeps its text and is named",
         MakeArchive("zip", "", {{"[Content_Types].xml", "<Types/>"},
                                 {"word/document.xml", "<w:document><w:p><w:t>un@c.example"}}),
         {"un@c.example"}, {"f" + kSep + "word/document.xml"}},
    };
    for (const ReadCase& c : cases) {
        const Outcome outcome = readAll(c.bytes);
        EXPECT_EQ(outcome.addresses(), c.expected) << c.name;
        EXPECT_EQ(outcome.sink.incomplete, c.incomplete) << c.name;
    }
}

TEST(ContentReader, ContentThatIsNoContainerIsReadExactlyAsItsBytes) {
    const std::string utf16("\xFF\xFE" "a\0@\0b\0", 8);
    const struct {
        const char* name;
        std::string bytes;
        std::string scanned;  // what reaches the sink, as one stream
    } cases[] = {
        {"plain text", "mail me: p@q.example, r@s.example\n", "mail me: p@q.example, r@s.example\n"},
        {"empty", "", ""},
        {"UTF-16 text", utf16, std::string("\x80" "a@b", 4)},
        {"text after a zip signature", "PK\x03\x04 is how zips start: zed@x.example\n",
         "PK\x03\x04 is how zips start: zed@x.example\n"},
        {"text after an empty-zip signature", "PK\x05\x06 zed@x.example", "PK\x05\x06 zed@x.example"},
        {"gzip signature before text", "\x1F\x8B then gz@x.example", "\x1F\x8B then gz@x.example"},
        {"cpio signature before text", "070707 cp@x.example", "070707 cp@x.example"},
        {"ar signature before text", "!<arch>\nar@x.example", "!<arch>\nar@x.example"},
        {"7z signature before text", "7z\xBC\xAF\x27\x1C sz@x.example", "7z\xBC\xAF\x27\x1C sz@x.example"},
        {"text longer than the replay of the zip reader",
         "PK\x03\x04" + std::string(300000, 'k') + " long@x.example",
         "PK\x03\x04" + std::string(300000, 'k') + " long@x.example"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = readAll(c.bytes);
        EXPECT_EQ(outcome.sink.streams, std::vector<std::string>{c.scanned}) << c.name;
        EXPECT_EQ(outcome.sink.members, Names{}) << c.name;
        EXPECT_EQ(outcome.sink.incomplete, Names{}) << c.name;
    }
}

TEST(ContentReader, RawModeReadsEveryContainerAsItsBytes) {
    const std::string zipped = MakeArchive("zip", "", {{"a.txt", "in@zip.example"}});
    const Outcome outcome = readAll(zipped, {}, false);
    EXPECT_EQ(outcome.sink.streams, std::vector<std::string>{zipped});
    EXPECT_EQ(outcome.addresses(), Addresses{});
}

TEST(ContentReader, NamesEachMemberAsItIsRead) {
    const std::string inner = MakeArchive("zip", "", {{"notes/b.txt", "b@x"}});
    const std::string bundle =
        MakeArchive("ustar", "gzip", {{"notes/a.txt", "a@x"}, {"inner.zip", inner}, {"empty", ""}});
    const Outcome outcome = readAll(bundle);
    EXPECT_EQ(outcome.sink.members, (Names{"f" + kSep + "notes/a.txt", "f" + kSep + "inner.zip",
                                           "f" + kSep + "inner.zip" + kSep + "notes/b.txt",
                                           "f" + kSep + "empty"}));
    EXPECT_EQ(outcome.addresses(), (Addresses{"a@x", "b@x"}));
    // A single compressed file keeps the container's name: no member is begun.
    EXPECT_EQ(readAll(Compress("gzip", "a@x")).sink.members, Names{});
}

TEST(ContentReader, ABombEndsAtItsCap) {
    ContentLimits limits;
    limits.containerFloorBytes = 1 << 20;
    limits.containerRatio = 10;
    const std::string zeros(std::size_t{32} << 20, '\0');
    const std::string bomb = MakeArchive("zip", "", {{"zeros", zeros + "after@x.example"}});
    ASSERT_LT(bomb.size(), std::size_t{100} << 10);
    const Outcome single = readAll(bomb, limits);
    EXPECT_EQ(single.sink.incomplete, Names{"f"});
    EXPECT_EQ(single.addresses(), Addresses{});
    EXPECT_LE(single.decodedBytes, limits.containerFloorBytes);

    // Nested: ten bombs in a zip, each cut at the container cap, until the
    // file's cap ends everything.
    limits.fileFloorBytes = std::uint64_t{3} << 20;
    limits.fileRatio = 1;
    std::vector<ArchiveMember> bombs;
    for (int i = 0; i < 10; ++i) bombs.push_back({"b" + std::to_string(i) + ".zip", bomb});
    const Outcome nested = readAll(MakeArchive("zip", "", bombs), limits);
    EXPECT_LE(nested.decodedBytes, limits.fileFloorBytes);
    EXPECT_EQ(nested.sink.incomplete,
              (Names{"f" + kSep + "b0.zip", "f" + kSep + "b1.zip", "f" + kSep + "b2.zip", "f"}));
}

TEST(ContentReader, NestingEndsAtTheDepthLimit) {
    ContentLimits limits;
    limits.maxDepth = 3;
    const Outcome shallow = readAll(nestedZips(3, "deep@x.example"), limits);
    EXPECT_EQ(shallow.addresses(), Addresses{"deep@x.example"});
    EXPECT_EQ(shallow.sink.incomplete, Names{});
    const Outcome deep = readAll(nestedZips(5, "deep@x.example"), limits);
    EXPECT_EQ(deep.addresses(), Addresses{});
    EXPECT_EQ(deep.sink.incomplete, Names{"f" + kSep + "1" + kSep + "2" + kSep + "3"});
}

TEST(ContentReader, ATruncatedContainerKeepsWhatDecodedBeforeTheDamage) {
    const std::string rest = noise(200000, 7) + " last@x.example";
    const struct {
        const char* name;
        std::string whole;
        Names incomplete;
    } cases[] = {
        // Named by the tar and by the gzip stream it is decoded from.
        {"tar.gz", MakeArchive("ustar", "gzip", {{"a.txt", "first@x.example"}, {"b.txt", rest}}), {"f", "f"}},
        {"zip", MakeArchive("zip", "", {{"a.txt", "first@x.example"}, {"b.txt", rest}}), {"f"}},
        {"gzip stream", Compress("gzip", "first@x.example " + rest), {"f"}},
        {"xz stream", Compress("xz", "first@x.example " + rest), {"f"}},
    };
    for (const auto& c : cases) {
        const Outcome whole = readAll(c.whole);
        EXPECT_EQ(whole.addresses(), (Addresses{"first@x.example", "last@x.example"})) << c.name;
        const Outcome cut = readAll(c.whole.substr(0, c.whole.size() * 3 / 5));
        EXPECT_EQ(cut.addresses(), Addresses{"first@x.example"}) << c.name;
        EXPECT_EQ(cut.sink.incomplete, c.incomplete) << c.name;
    }
}

// Content that only looks like a container is read raw from its first byte
// however much the container's reader pulled before it gave up: what memory
// does not keep waits in a temporary file. Only beyond the spool limit are
// bytes lost, and then the rest is still scanned and the file named.
TEST(ContentReader, AContainerThatDoesNotDecodeIsStillScannedWhole) {
    const std::string text = "PK\x03\x04" + noise(300000, 3) + " long@x.example";
    ContentLimits smallReplay;
    smallReplay.replayBytes = 1000;
    ContentLimits smallSpool = smallReplay;
    smallSpool.maxSpoolBytes = 10000;  // less than the reader's first block
    const struct {
        const char* name;
        ContentLimits limits;
        bool whole;  // else a part at the start is lost
        Names incomplete;
    } cases[] = {
        {"kept in memory", {}, true, {}},
        {"kept beyond memory in a file", smallReplay, true, {}},
        {"beyond the spool limit", smallSpool, false, {"f"}},
    };
    for (const auto& c : cases) {
        const Outcome outcome = readAll(text, c.limits);
        ASSERT_EQ(outcome.sink.streams.size(), 1u) << c.name;
        const std::string& scanned = outcome.sink.streams[0];
        if (c.whole) {
            EXPECT_EQ(scanned, text) << c.name;
        } else {
            EXPECT_GT(scanned.size(), 0u) << c.name;
            EXPECT_LT(scanned.size(), text.size()) << c.name;
            EXPECT_EQ(scanned, text.substr(text.size() - scanned.size())) << c.name;
        }
        EXPECT_EQ(outcome.addresses(), Addresses{"long@x.example"}) << c.name;
        EXPECT_EQ(outcome.sink.incomplete, c.incomplete) << c.name;
    }
}

// A 7z is copied to a temporary file before it is read; when the disk fills
// (here a file-size limit) the content is still scanned whole, and named.
TEST(ContentReader, ASevenZipWhoseCopyFailsIsStillScannedWhole) {
    const std::string text = "7z\xBC\xAF\x27\x1C" + noise(1 << 20, 5) + " end@x.example";
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit fileSize{200000, 200000};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        const Outcome outcome = readAll(text);
        std::string report = outcome.sink.streams.size() == 1 && outcome.sink.streams[0] == text ? "whole" : "not whole";
        for (const std::string& name : outcome.sink.incomplete) report += ", incomplete " + name;
        static_cast<void>(::write(channel[1], report.data(), report.size()));
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[256];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(report, "whole, incomplete f");
}

TEST(ContentReader, EncryptedMembersAreSkippedAndNamed) {
    const std::string locked =
        MakeArchive("zip", "", {{"secret.txt", "sec@x.example"}}, "zip:encryption=zipcrypt", "pw");
    const std::string bundle =
        MakeArchive("ustar", "", {{"open.txt", "open@x.example"}, {"locked.zip", locked}});
    const Outcome outcome = readAll(bundle);
    EXPECT_EQ(outcome.addresses().count("open@x.example"), 1u);
    EXPECT_EQ(outcome.addresses().count("sec@x.example"), 0u);
    EXPECT_EQ(outcome.sink.incomplete, Names{"f" + kSep + "locked.zip" + kSep + "secret.txt"});
}

TEST(ContainerSignature, TellsTheKindByTheFirstBytes) {
    std::string tar(512, '\0');
    tar.replace(257, 6, std::string("ustar\0", 6));
    std::string iso(kContainerHeadBytes, '\0');
    iso.replace(32769, 5, "CD001");
    const struct {
        const char* name;
        std::string head;
        ContainerKind kind;
    } cases[] = {
        {"gzip", "\x1F\x8B\x08", ContainerKind::CompressedStream},
        {"bzip2", "BZh91AY&SY", ContainerKind::CompressedStream},
        {"text starting BZh", "BZh9 is no bzip2", ContainerKind::None},
        {"xz", std::string("\xFD" "7zXZ\0", 6), ContainerKind::CompressedStream},
        {"zstd", "\x28\xB5\x2F\xFD", ContainerKind::CompressedStream},
        {"lz4", "\x04\x22\x4D\x18", ContainerKind::CompressedStream},
        {"zip", "PK\x03\x04", ContainerKind::Archive},
        {"empty zip", "PK\x05\x06", ContainerKind::Archive},
        {"7z", "7z\xBC\xAF\x27\x1C", ContainerKind::SevenZip},
        {"tar", tar, ContainerKind::Archive},
        {"cpio", "070701", ContainerKind::Archive},
        {"ar", "!<arch>\n", ContainerKind::Archive},
        {"iso 9660", iso, ContainerKind::Archive},
        {"text", "PK is not enough", ContainerKind::None},
        {"text of a tar header's length", std::string(512, 'x'), ContainerKind::None},
        {"empty", "", ContainerKind::None},
    };
    for (const auto& c : cases) EXPECT_EQ(ContainerKindOf(c.head), c.kind) << c.name;
}
