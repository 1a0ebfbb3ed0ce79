#include "ArchiveFixtures.h"
#include "CollectingSink.h"
#include "content/ContentReader.h"
#include "formats/pdf/PdfReader.h"
#include "PdfFixture.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Page text in a Flate-compressed content stream: an address kerned inside
// one TJ array, another split over three show operations, and a third on a
// line further down the page.
const std::string kContent =
    "BT /F1 12 Tf 72 700 Td [(jane.d) -20 (oe@exam) 15 (ple.com)] TJ ET\n"
    "BT /F1 12 Tf 72 680 Td (Contact: ) Tj (sales) Tj (@example.net) Tj ET\n"
    "BT /F1 12 Tf 72 400 Td (second line: max@example.org) Tj ET\n";

const std::string kXmp =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
    "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'>"
    "<dc:creator>xmp.writer@example.com</dc:creator></rdf:Description>"
    "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

std::string FixturePdf() {
    return PdfFile(
        {
            "<< /Type /Catalog /Pages 2 0 R /Metadata 7 0 R "
            "/Names << /EmbeddedFiles << /Names [(notes.txt) 10 0 R] >> >> >>",
            "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            "/Resources << /Font << /F1 5 0 R >> >> >>",
            PdfStream("/Filter /FlateDecode", Deflated(kContent, Z_BEST_COMPRESSION)),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Author (Jane Writer <author@example.org>) /Title (Report) "
            "/Producer (hand made for producer@example.net) >>",
            PdfStream("/Type /Metadata /Subtype /XML", kXmp),
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 9 0 R "
            "/Resources << /Font << /F1 5 0 R >> >> >>",
            PdfStream("/Filter /FlateDecode",
                      Deflated("BT /F1 12 Tf 72 700 Td (page two: nora@example.com) Tj ET\n", Z_BEST_COMPRESSION)),
            "<< /Type /Filespec /F (notes.txt) /EF << /F 11 0 R >> >>",
            PdfStream("/Type /EmbeddedFile", "attached for wes@example.org"),
        },
        "/Info 6 0 R");
}

CollectingSink ReadPdfBytes(std::string_view bytes, const std::string& name) {
    CollectingSink sink;
    ReadBytesInto(sink, bytes, [&](PeekableSource& source, ReadContext& context) { ReadPdf(name, source, context, 0); });
    return sink;
}

}  // namespace

TEST(PdfReader, FindsTheAddressesOfEveryFixture) {
    const std::string pdf = FixturePdf();
    struct Case {
        const char* name;
        std::string bytes;
        Strings addresses;
        Strings incomplete;
    };
    const Case cases[] = {
        {"pages, information and XMP metadata", pdf,
         {"author@example.org", "jane.doe@example.com", "max@example.org", "nora@example.com",
          "producer@example.net", "sales@example.net", "wes@example.org",
          "xmp.writer@example.com"},
         {}},
        {"header after junk", "junk before the header\n" + pdf,
         {"author@example.org", "jane.doe@example.com", "max@example.org", "nora@example.com",
          "producer@example.net", "sales@example.net", "wes@example.org",
          "xmp.writer@example.com"},
         {}},
        {"damaged: no cross-reference, no catalog; raw bytes instead",
         "%PDF-1.4\n1 0 obj << /Broken (mallory@example.com) >>\n%%EOF\n",
         {"mallory@example.com"},
         {"doc.pdf"}},
        {"cut short before its first object", pdf.substr(0, 20), {}, {"doc.pdf"}},
    };
    for (const Case& c : cases) {
        const CollectingSink sink = ReadPdfBytes(c.bytes, "doc.pdf");
        EXPECT_EQ(sink.addresses(), c.addresses) << c.name;
        EXPECT_EQ(sink.incomplete, c.incomplete) << c.name;
    }
}

TEST(PdfReader, DeliversPagesInOrderThenEmbeddedFilesAndNeverTheCompressedBytes) {
    const CollectingSink sink = ReadPdfBytes(FixturePdf(), "doc.pdf");
    ASSERT_GE(sink.streams.size(), 4u);
    EXPECT_NE(sink.streams[0].find("jane.doe@example.com"), std::string::npos);
    EXPECT_LT(sink.streams[0].find("sales@example.net"), sink.streams[0].find("max@example.org"));
    EXPECT_NE(sink.streams[1].find("page two: nora@example.com"), std::string::npos);
    for (const std::string& stream : sink.streams) {
        EXPECT_EQ(stream.find("%PDF"), std::string::npos);
        EXPECT_EQ(stream.find("endstream"), std::string::npos);
    }
    EXPECT_EQ(sink.members, Strings{"doc.pdf › notes.txt"});
    EXPECT_EQ(sink.streams.back(), "attached for wes@example.org");
}

TEST(PdfReader, StopsBetweenPagesWhenAsked) {
    CollectingSink sink;
    sink.stopAfterStreams = 1;
    const std::string pdf = FixturePdf();
    ReadBytesInto(sink, pdf,
                  [](PeekableSource& source, ReadContext& context) { ReadPdf("doc.pdf", source, context, 0); });
    ASSERT_EQ(sink.streams.size(), 1u);
    EXPECT_EQ(sink.addresses(), (Strings{"jane.doe@example.com", "max@example.org",
                                         "sales@example.net"}));
}

TEST(PdfReader, ReadsADocumentTooLargeToHoldAsItsRawBytes) {
    const std::string pdf = FixturePdf() + "% trailing comment for late@example.com\n";
    CollectingSink sink;
    ReadBytesInto(sink, pdf, [&](PeekableSource& source, ReadContext& context) {
        ReadPdfWithSizeLimit("doc.pdf", source, context, 0, pdf.size() - 1);
    });
    EXPECT_EQ(sink.streams, Strings{pdf});
    EXPECT_EQ(sink.incomplete, Strings{"doc.pdf"});
}

// "%PDF-" lies within the tar's first KiB, but the tar's signature sits at a
// fixed offset and so is told first: the PDF is a member, the member after
// it is read too.
TEST(PdfReader, APdfFirstInATarIsReadAsTheTarsMember) {
    const std::string tar =
        MakeArchive("ustar", "", {{"doc.pdf", FixturePdf()}, {"after.txt", "after@example.org"}});
    ASSERT_NE(tar.substr(0, 1024).find("%PDF-"), std::string::npos);
    CollectingSink sink;
    ReadBytesInto(sink, tar, [](PeekableSource& source, ReadContext& context) {
        ReadContent("f.tar", source, context, 0);
    });
    EXPECT_EQ(sink.members, (Strings{"f.tar › doc.pdf", "f.tar › doc.pdf › notes.txt",
                                     "f.tar › after.txt"}));
    EXPECT_EQ(sink.addresses(),
              (Strings{"after@example.org", "author@example.org", "jane.doe@example.com",
                       "max@example.org", "nora@example.com", "producer@example.net",
                       "sales@example.net", "wes@example.org", "xmp.writer@example.com"}));
    EXPECT_EQ(sink.incomplete, Strings{});
}

TEST(PdfReader, TellsPdfByItsHeaderWithinTheFirstKibibyte) {
    struct Case {
        std::string head;
        bool pdf;
    };
    const Case cases[] = {
        {"%PDF-1.7\n", true},
        {std::string(1019, ' ') + "%PDF-", true},
        {std::string(1020, ' ') + "%PDF-", false},
        {std::string("\0\0%PDF-1.4", 10), true},
        {"%PDF", false},
        {"%!PS-Adobe-3.0\n", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(LooksLikePdf(c.head), c.pdf) << c.head.size();
}

namespace {

// A one-page PDF: object 1 the catalog (with `catalogExtra`), 2 the page
// tree, 3 the page (with `pageExtra`), 4 its font, 5 its content stream;
// `more` are objects 6, 7, ...
std::string OnePagePdf(const std::string& content, const std::string& catalogExtra = "",
                       const std::string& pageExtra = "", const Strings& more = {}) {
    Strings objects = {
        "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
        "/Resources << /Font << /F1 4 0 R >> >> " + pageExtra + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        PdfStream("/Filter /FlateDecode", Deflated(content, Z_BEST_COMPRESSION)),
    };
    objects.insert(objects.end(), more.begin(), more.end());
    return PdfFile(objects, "");
}

const std::string kPlainPage = "BT /F1 12 Tf 72 700 Td (page@example.com) Tj ET\n";

}  // namespace

// Real manuals carry some addresses only in their links; form values,
// annotation notes and bookmarks are text a reader sees too.
TEST(PdfReader, ReadsLinksAnnotationsFormValuesAndOutlineTitles) {
    struct Case {
        const char* name;
        std::string pdf;
        Strings addresses;
    };
    const Case cases[] = {
        {"mailto: link annotation",
         OnePagePdf(kPlainPage, "", "/Annots [6 0 R]",
                    {"<< /Type /Annot /Subtype /Link /Rect [72 690 200 712] "
                     "/A << /S /URI /URI (mailto:only.in.link@example.org?subject=hi) >> >>"}),
         {"only.in.link@example.org", "page@example.com"}},
        {"other URI link, direct annotation",
         OnePagePdf(kPlainPage, "",
                    "/Annots [<< /Subtype /Link /Rect [0 0 1 1] "
                    "/A << /S /URI /URI (https://list.example.net/ask?to=ask@list.example.net) >> >>]"),
         {"ask@list.example.net", "page@example.com"}},
        {"annotation contents and title in UTF-16",
         OnePagePdf(kPlainPage, "", "/Annots [6 0 R]",
                    {"<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] "
                     "/Contents <FEFF006E006F00740065004000650078002E006F00720067> "
                     "/T (Reviewer reviewer@example.com) >>"}),
         {"note@ex.org", "page@example.com", "reviewer@example.com"}},
        {"form field values, nested and multiple",
         OnePagePdf(kPlainPage, "/AcroForm << /Fields [6 0 R] >>", "",
                    {"<< /T (contact) /Kids [7 0 R 8 0 R] >>",
                     "<< /Parent 6 0 R /T (mail) /FT /Tx /V (filled@example.org) >>",
                     "<< /Parent 6 0 R /T (list) /FT /Ch /V [(one@example.net) (two@example.net)] >>"}),
         {"filled@example.org", "one@example.net", "page@example.com", "two@example.net"}},
        {"outline titles and actions, a loop among them ends",
         OnePagePdf(kPlainPage, "/Outlines 6 0 R", "",
                    {"<< /Type /Outlines /First 7 0 R /Last 8 0 R >>",
                     "<< /Title (Write to chapter@example.com) /Parent 6 0 R /Next 8 0 R "
                     "/First 9 0 R /Last 9 0 R >>",
                     "<< /Title (Appendix) /Parent 6 0 R /Prev 7 0 R /Next 7 0 R "
                     "/A << /S /URI /URI (mailto:appendix@example.org) >> >>",
                     "<< /Title (Errata: errata@example.net) /Parent 7 0 R /Next 7 0 R >>"}),
         {"appendix@example.org", "chapter@example.com", "errata@example.net", "page@example.com"}},
    };
    for (const Case& c : cases) {
        const CollectingSink sink = ReadPdfBytes(c.pdf, "doc.pdf");
        EXPECT_EQ(sink.addresses(), c.addresses) << c.name;
        EXPECT_EQ(sink.incomplete, Strings{}) << c.name;
    }
}

// Joining "R-windows@R-" at a line end to "project.org." made an address
// that does not exist; the text stays as the page lays it out.
TEST(PdfReader, KeepsAHyphenAtALineEndWhereItIs) {
    const CollectingSink sink = ReadPdfBytes(
        OnePagePdf("BT /F1 12 Tf 72 700 Td (Mail R-windows@R-) Tj 0 -14 Td (project.org. Thanks) Tj ET\n"),
        "doc.pdf");
    ASSERT_FALSE(sink.streams.empty());
    EXPECT_EQ(sink.streams[0], "Mail R-windows@R-\nproject.org. Thanks\n");
    for (const std::string& address : sink.addresses()) {
        EXPECT_EQ(address.find("Rproject"), std::string::npos) << address;
    }
}

namespace {

// Reads `pdf` with a budget of 1 MiB whatever its size (ratio 1), a page's
// share a quarter of it, and 10,000 draws a page.
struct BudgetedRead {
    CollectingSink sink;
    std::uint64_t decodedBytes = 0;
    std::uint64_t fileBytesRead = 0;
};

BudgetedRead ReadWithSmallBudget(const std::string& pdf) {
    BudgetedRead read;
    MemorySource memory(pdf);
    PeekableSource source(memory);
    ContentLimits limits;
    limits.containerFloorBytes = 1 << 20;
    limits.containerRatio = 1;
    limits.pdfPageDraws = 10'000;
    ReadContext context{read.sink, limits, true, ReadContent};
    ReadPdf("doc.pdf", source, context, 0);
    read.decodedBytes = context.decodedBytes;
    read.fileBytesRead = context.fileBytesRead;
    return read;
}

}  // namespace

// A stream read outside the pages that inflates beyond what a container of
// the PDF's size may decode ends the document, named, and never the run;
// what came before it still counts.
TEST(PdfReader, EndsTheDocumentWhereAStreamInflatesBeyondTheBudget) {
    const std::string bomb = "bomb.start@example.org " + std::string(8 << 20, ' ');
    const std::string embed = "/Names << /EmbeddedFiles << /Names [(big.txt) 6 0 R] >> >>";
    struct Case {
        const char* name;
        std::string pdf;
        Strings addresses;
        Strings members;
        Strings incomplete;
    };
    const Case cases[] = {
        {"embedded file", OnePagePdf(kPlainPage, embed, "",
                                     {"<< /Type /Filespec /F (big.txt) /EF << /F 7 0 R >> >>",
                                      PdfStream("/Type /EmbeddedFile /Filter /FlateDecode", Deflated(bomb, Z_BEST_COMPRESSION))}),
         {"bomb.start@example.org", "page@example.com"},
         {"doc.pdf › big.txt"},
         {"doc.pdf › big.txt", "doc.pdf"}},
        {"XMP metadata",
         OnePagePdf(kPlainPage, "/Metadata 6 0 R", "",
                    {PdfStream("/Type /Metadata /Subtype /XML /Filter /FlateDecode", Deflated(bomb, Z_BEST_COMPRESSION))}),
         {"bomb.start@example.org", "page@example.com"},
         {},
         {"doc.pdf"}},
    };
    for (const Case& c : cases) {
        const BudgetedRead read = ReadWithSmallBudget(c.pdf);
        EXPECT_EQ(read.sink.addresses(), c.addresses) << c.name;
        EXPECT_EQ(read.sink.members, c.members) << c.name;
        EXPECT_EQ(read.sink.incomplete, c.incomplete) << c.name;
        EXPECT_LE(read.decodedBytes, std::uint64_t{1} << 20) << c.name;
        EXPECT_EQ(read.fileBytesRead, c.pdf.size()) << c.name;
    }
}

// Drawing is paid for as it happens (every decode, however often; every
// glyph, form, annotation and inline image drawn): a page that costs too
// much ends itself at its share of the budget, keeping what it drew before,
// names the document, and the plain page after it is still read.
TEST(PdfReader, AHostilePageEndsItselfKeepingItsTextAndTheNextPageIsRead) {
    const std::pair<const char*, Strings> expected[] = {
        {"form of text drawn 100 times", {"after@example.com", "before@example.com", "form@example.org"}},
        {"form of blanks drawn 1,000 times", {"after@example.com", "before@example.com"}},
        {"forms nested five deep, each drawing the next ten times", {"after@example.com", "before@example.com"}},
        {"2,000 annotations sharing an appearance stream",
         {"after@example.com", "appearance@example.org", "before@example.com"}},
        {"inline image inflating to 16 MiB drawn 10 times", {"after@example.com", "before@example.com"}},
        {"inline images passed over in a widget's appearance", {"after@example.com", "before@example.com"}},
        {"inline images passed over in hidden optional content", {"after@example.com", "before@example.com"}},
        {"content stream just over the budget", {"after@example.com", "before@example.com"}},
    };
    const std::vector<HostilePdf> pdfs = HostilePdfs();
    ASSERT_EQ(pdfs.size(), std::size(expected));
    for (std::size_t i = 0; i < pdfs.size(); ++i) {
        ASSERT_EQ(pdfs[i].name, std::string(expected[i].first));
        const BudgetedRead read = ReadWithSmallBudget(pdfs[i].bytes);
        EXPECT_EQ(read.sink.addresses(), expected[i].second) << pdfs[i].name;
        EXPECT_EQ(read.sink.incomplete, Strings{"doc.pdf"}) << pdfs[i].name;
        EXPECT_LE(read.decodedBytes, std::uint64_t{1} << 20) << pdfs[i].name;
        // Page 1 stopped well short of what it asks for.
        const std::string& page1 = read.sink.streams.at(0);
        EXPECT_LT(std::count(page1.begin(), page1.end(), '\n'), 100) << pdfs[i].name;
    }
}
