#include "ArchiveFixtures.h"
#include "CollectingSink.h"
#include "PdfFixture.h"
#include "base/Failure.h"
#include "content/ContentReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// A tar holding `pdf` as doc.pdf and then a plain after.txt, read through
// the dispatcher (so the PDF is read by vantrel-pdf-text) within `limits`.
CollectingSink ReadTarWithPdf(const std::string& pdf, const ContentLimits& limits) {
    const std::string tar = MakeArchive("ustar", "", {{"doc.pdf", pdf}, {"after.txt", "plain@example.org"}});
    CollectingSink sink;
    MemorySource memory(tar);
    PeekableSource source(memory);
    ReadContext context{sink, limits, true, ReadContent};
    ReadContent("f.tar", source, context, 0);
    return sink;
}

}  // namespace

// The limits travel to the reading process: each hostile page ends itself
// there, the PDF is named, and the file after it is read.
TEST(ContainedPdfReader, AHostilePdfIsNamedAndTheFileAfterItIsRead) {
    ContentLimits limits;
    limits.containerFloorBytes = 1 << 20;
    limits.containerRatio = 1;
    limits.pdfPageDraws = 10'000;
    for (const HostilePdf& pdf : HostilePdfs()) {
        const CollectingSink sink = ReadTarWithPdf(pdf.bytes, limits);
        const Strings addresses = sink.addresses();
        for (const char* address : {"after@example.com", "before@example.com", "plain@example.org"}) {
            EXPECT_NE(std::find(addresses.begin(), addresses.end(), address), addresses.end())
                << pdf.name << ": " << address;
        }
        EXPECT_EQ(sink.members, (Strings{"f.tar › doc.pdf", "f.tar › after.txt"})) << pdf.name;
        EXPECT_EQ(sink.incomplete, Strings{"f.tar › doc.pdf"}) << pdf.name;
    }
}

// Drawing without end (forms seven deep, each drawing the next ten times:
// ten million draws) with the draw limits lifted: the reading process runs
// out of its CPU second and is killed. The page it had sent is kept, the
// PDF named, and the run reads on.
TEST(ContainedPdfReader, AReadingProcessThatDiesLeavesWhatItSentAndTheRunGoesOn) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
        "/Resources << /Font << /F1 7 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R "
        "/Resources << /Font << /F1 7 0 R >> /XObject << /X1 8 0 R >> >> >>",
        PdfStream("", "BT /F1 12 Tf 72 700 Td (first@example.com) Tj ET"),
        PdfStream("", "BT /F1 12 Tf 72 700 Td (second@example.com) Tj ET /X1 Do"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    for (int level = 0; level < 7; ++level) {
        std::string draws;
        for (int i = 0; i < 10; ++i) draws += "/N Do ";
        objects.push_back(PdfStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /N " +
                                        std::to_string(9 + level) + " 0 R >> >>",
                                    draws));
    }
    objects.push_back(PdfStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", "0 0 m"));
    ContentLimits limits;
    limits.pdfPageDraws = std::numeric_limits<std::uint64_t>::max();
    limits.pdfDocumentDraws = std::numeric_limits<std::uint64_t>::max();
    limits.pdfProcessSeconds = 1;
    const CollectingSink sink = ReadTarWithPdf(PdfFile(objects, ""), limits);
    EXPECT_EQ(sink.addresses(), (Strings{"first@example.com", "plain@example.org"}));
    EXPECT_EQ(sink.members, (Strings{"f.tar › doc.pdf", "f.tar › after.txt"}));
    EXPECT_EQ(sink.incomplete, Strings{"f.tar › doc.pdf"});
}

// Without its reading program a run cannot read PDFs: it fails, saying why,
// rather than read them where a hostile one could end it.
TEST(ContainedPdfReader, FailsWhenTheReadingProgramIsMissing) {
    const char* const had = std::getenv("VANTREL_PDF_TEXT");
    const std::string saved = had ? had : "";
    setenv("VANTREL_PDF_TEXT", "/nonexistent/vantrel-pdf-text", 1);
    try {
        ReadTarWithPdf(TwoPagePdf("", ""), ContentLimits{});
        ADD_FAILURE() << "no Failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "vantrel-pdf-text, which reads PDFs, is not installed beside this program "
                  "(/nonexistent/vantrel-pdf-text)");
    }
    if (had) {
        setenv("VANTREL_PDF_TEXT", saved.c_str(), 1);
    } else {
        unsetenv("VANTREL_PDF_TEXT");
    }
}
