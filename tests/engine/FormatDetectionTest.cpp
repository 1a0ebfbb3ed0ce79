/*
 * Tests how ContentReader picks a format for a stream of bytes, and what a CollectingSink then
 * records: the addresses found, the names of archive members, and the names of streams left
 * incomplete. Bytes come either from memory through a PeekableSource or from a FileSource, so
 * seekable input and pipes are both covered. Packaged documents (Word, OpenDocument, EPUB) are
 * built as zips with their marker member first or last.
 */
#include "ArchiveFixtures.h"
#include "CollectingSink.h"
#include "PdfFixture.h"
#include "TestFiles.h"
#include "content/ContentReader.h"
#include "io/FileSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Placed between an outer name and a member name in the names the sink records, as in "f" + kSep +
// "a.pdf".
const std::string kSep = " \xE2\x80\xBA ";

// Reads bytes held in memory as a top-level stream named "f" at depth 0, with ReadContent itself
// passed in as the reader for nested members.
CollectingSink readContent(const std::string& bytes, const ContentLimits& limits = {}) {
    CollectingSink sink;
    MemorySource memory(bytes);
    PeekableSource source(memory);
    ReadContext context{sink, limits, true, ReadContent};
    ReadContent("f", source, context, 0);
    return sink;
}

// Reads the file `path` (a plain file or a pipe) as a run does.
CollectingSink readFile(const std::string& path) {
    CollectingSink sink;
    FileSource file(path);
    PeekableSource source(file);
    ReadContext context{sink, {}, true, ReadContent};
    ReadContent("f", source, context, 0);
    return sink;
}

}  // namespace

TEST(FormatDetection, FixedSignaturesDecideFirstAndALenientOneOnlyClaimsWhatLoads) {
    const std::string pdf = PdfShowing("in.pdf@x.example");
    const std::string mention =
        "Notes on formats.\nA PDF starts with %PDF-1.4 and ends with %%EOF.\nAsk doc@x.example now.\n";
    struct Case {
        const char* name;
        std::string bytes;
        Strings addresses;
        Strings members;
        Strings incomplete;
    };
    // Tar and zip signatures win even when a PDF member's bytes lie near the start. The PDF
    // signature is still found after a junk line, yet a text that only mentions it stays text. A
    // damaged PDF whose signature is at the first byte is read as PDF and named incomplete.
    const Case cases[] = {
        {"a PDF", pdf, {"in.pdf@x.example"}, {}, {}},
        {"a PDF after a line of junk", "junk line\n" + pdf, {"in.pdf@x.example"}, {}, {}},
        {"a tar whose first member is a PDF",
         MakeArchive("ustar", "", {{"a.pdf", pdf}, {"b.txt", "tar.b@x.example"}}),
         {"in.pdf@x.example", "tar.b@x.example"},
         {"f" + kSep + "a.pdf", "f" + kSep + "b.txt"},
         {}},
        {"a tar from before ustar whose first member is a PDF",
         MakeArchive("v7tar", "", {{"a.pdf", pdf}, {"b.txt", "tar.b@x.example"}}),
         {"in.pdf@x.example", "tar.b@x.example"},
         {"f" + kSep + "a.pdf", "f" + kSep + "b.txt"},
         {}},
        {"a zip of stored members whose first member is a PDF",
         MakeArchive("zip", "", {{"a.pdf", pdf}, {"b.txt", "zip.b@x.example"}}, "zip:compression=store"),
         {"in.pdf@x.example", "zip.b@x.example"},
         {"f" + kSep + "a.pdf", "f" + kSep + "b.txt"},
         {}},
        {"a text that mentions the PDF signature", mention, {"doc@x.example"}, {}, {}},
        {"a damaged PDF, its signature at the first byte",
         "%PDF-1.4\n1 0 obj << /Broken (bad.pdf@x.example) >>\n", {"bad.pdf@x.example"}, {}, {"f"}},
    };
    for (const Case& c : cases) {
        const CollectingSink sink = readContent(c.bytes);
        EXPECT_EQ(sink.addresses(), c.addresses) << c.name;
        EXPECT_EQ(sink.members, c.members) << c.name;
        EXPECT_EQ(sink.incomplete, c.incomplete) << c.name;
    }
    // Read as text, the mention is its bytes exactly.
    EXPECT_EQ(readContent(mention).streams, Strings{mention});
}

namespace {

std::string xmlPart(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body;
}

// A packaged document and the addresses its text yields once its marker member is seen.
struct Package {
    const char* name;
    std::vector<ArchiveMember> members;  // the marker first
    Strings addresses;
};

// Each address is split across inline elements, so it appears only in the joined text and never
// whole in the raw member bytes.
std::vector<Package> packages() {
    return {
        {"Word document",
         {{"[Content_Types].xml", xmlPart("<Types/>")},
          {"word/document.xml",
           xmlPart("<w:document xmlns:w=\"urn:w\"><w:body><w:p><w:r><w:t>ann</w:t></w:r>"
                   "<w:r><w:t>@w.example</w:t></w:r></w:p></w:body></w:document>")}},
         {"ann@w.example"}},
        {"OpenDocument text",
         {{"mimetype", "application/vnd.oasis.opendocument.text"},
          {"content.xml",
           xmlPart("<office:document-content xmlns:office=\"urn:o\" xmlns:text=\"urn:t\">"
                   "<text:p>bea<text:span>@o.example</text:span></text:p></office:document-content>")}},
         {"bea@o.example"}},
        {"EPUB",
         {{"mimetype", "application/epub+zip"},
          {"OEBPS/ch1.xhtml",
           xmlPart("<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>cy<em>@e.example</em></p>"
                   "</body></html>")}},
         {"cy@e.example"}},
    };
}

}  // namespace

TEST(FormatDetection, PackagesAreRecognisedWhateverTheOrderOfTheirMembers) {
    for (const Package& package : packages()) {
        // Reversing the members puts the marker last, so the parts arrive before the format is
        // known.
        std::vector<ArchiveMember> markerLast(package.members.rbegin(), package.members.rend());
        const std::string first = MakeArchive("zip", "", package.members);
        const std::string last = MakeArchive("zip", "", markerLast);
        struct Case {
            std::string name;
            std::string bytes;
        };
        const Case cases[] = {
            {"marker first", first},
            {"marker last", last},
            {"marker last, inside a zip", MakeArchive("zip", "", {{"doc.bin", last}})},
            {"marker last, inside a tar.gz", MakeArchive("ustar", "gzip", {{"doc.bin", last}})},
        };
        for (const Case& c : cases) {
            const CollectingSink sink = readContent(c.bytes);
            EXPECT_EQ(sink.addresses(), package.addresses) << package.name << ", " << c.name;
            EXPECT_EQ(sink.incomplete, Strings{}) << package.name << ", " << c.name;
        }
        // A plain file seeks to the directory; a pipe cannot.
        TempFolder folder;
        WriteBytes(folder / "doc", last);
        const CollectingSink plain = readFile(folder / "doc");
        EXPECT_EQ(plain.addresses(), package.addresses) << package.name << ", plain file";
        FedPipe pipe(last);
        // A pipe gives the package strictly in order, yet the same addresses must come out.
        const CollectingSink piped = readFile(pipe.path());
        EXPECT_EQ(piped.addresses(), package.addresses) << package.name << ", pipe";
    }
}

// The text kept from the parts before a late marker shares one cap; a
// directory read first keeps nothing, so each part has the cap to itself.
TEST(FormatDetection, ADirectoryReadFirstKeepsNoTextWaitingForTheMarker) {
    const std::string part1 = xmlPart("<w:document><w:p>one.part@w.example</w:p></w:document>");
    const std::string part2 = xmlPart("<w:document><w:p>two.part@w.example</w:p></w:document>");
    const std::string docx = MakeArchive(
        "zip", "", {{"word/a.xml", part1}, {"word/b.xml", part2}, {"[Content_Types].xml", "<Types/>"}});
    ContentLimits limits;
    limits.maxXmlTextBytes = 30;
    const CollectingSink seeking = readContent(docx, limits);
    EXPECT_EQ(seeking.incomplete, Strings{});
    const CollectingSink streaming = readContent(MakeArchive("zip", "", {{"doc", docx}}), limits);
    EXPECT_EQ(streaming.incomplete, Strings{"f" + kSep + "doc" + kSep + "word/b.xml"});
    // Both reads still find both addresses; only the streaming one runs out of room.
    for (const CollectingSink* sink : {&seeking, &streaming}) {
        EXPECT_EQ(sink->addresses(), (Strings{"one.part@w.example", "two.part@w.example"}));
    }
}

TEST(FormatDetection, TheKeptTextOfAPartIsDroppedWhenNoMarkerComesAndNamedWhenBroken) {
    const std::string part = xmlPart("<a><b>lee</b>@v.example</a>");
    // No marker: the part's bytes only, as in any zip.
    EXPECT_EQ(readContent(MakeArchive("zip", "", {{"notes.xml", part}})).addresses(), Strings{});
    // A part cut short before the marker: its text is kept and it is named.
    const CollectingSink broken = readContent(MakeArchive(
        "zip", "", {{"word/document.xml", "<w:document><w:p><w:t>un@c.example"}, {"[Content_Types].xml", "<Types/>"}}));
    // Without its closing tags the address still lies whole in the kept text, and the part is
    // named under its archive.
    EXPECT_EQ(broken.addresses(), Strings{"un@c.example"});
    EXPECT_EQ(broken.incomplete, Strings{"f" + kSep + "word/document.xml"});
}
