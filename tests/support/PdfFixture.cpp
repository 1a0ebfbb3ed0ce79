#include "PdfFixture.h"

#include <zlib.h>

#include <stdexcept>

std::string PdfFile(const std::vector<std::string>& objects, std::string_view trailerExtra) {
    // The second line's bytes above 0x7F tell readers the file is binary.
    std::string pdf = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        const std::string digits = std::to_string(offset);
        pdf += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " +
           std::string(trailerExtra) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::string PdfStream(std::string_view dictionary, std::string_view data) {
    return "<< " + std::string(dictionary) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
           std::string(data) + "\nendstream";
}

std::string Deflated(std::string_view bytes, int level) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                  static_cast<uLong>(bytes.size()), level) != Z_OK) {
        throw std::runtime_error("compress2 failed");
    }
    out.resize(size);
    return out;
}

std::string PdfShowing(const std::string& text, bool deflated) {
    const std::string content = "BT /F1 12 Tf 72 700 Td (" + text + ") Tj ET\n";
    return PdfFile(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            "/Resources << /Font << /F1 5 0 R >> >> >>",
            deflated ? PdfStream("/Filter /FlateDecode", Deflated(content, 9)) : PdfStream("", content),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        },
        "");
}

std::string TwoPagePdf(const std::string& content1, const std::string& content2, const std::string& resources,
                       const std::string& page1Extra, const std::vector<std::string>& more,
                       const std::string& catalogExtra) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + ">>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
        "/Resources << /Font << /F1 7 0 R >> " + resources + " >> " + page1Extra + " >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R "
        "/Resources << /Font << /F1 7 0 R >> >> >>",
        PdfStream("/Filter /FlateDecode", Deflated(content1, 9)),
        PdfStream("/Filter /FlateDecode", Deflated(content2, 9)),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    objects.insert(objects.end(), more.begin(), more.end());
    return PdfFile(objects, "");
}

namespace {

std::string Repeated(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

const std::string kBefore = "BT /F1 12 Tf 72 700 Td (before@example.com) Tj ET\n";
const std::string kAfter = "BT /F1 12 Tf 72 700 Td (after@example.com) Tj ET\n";

std::string Form(const std::string& content) {
    return PdfStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> "
                     "/Filter /FlateDecode",
                     Deflated(content, 9));
}

}  // namespace

std::vector<HostilePdf> HostilePdfs() {
    const std::size_t kib = 1024;
    std::vector<HostilePdf> pdfs;
    // A form of text drawn 100 times: each draw decodes it again.
    pdfs.push_back({"form of text drawn 100 times",
                    TwoPagePdf(kBefore + Repeated("/X1 Do\n", 100), kAfter, "/XObject << /X1 8 0 R >>", "",
                               {Form("BT /F1 12 Tf 72 600 Td (form@example.org) Tj ET\n" +
                                     Repeated("BT /F1 1 Tf 0 0 Td (lots of text) Tj ET\n", 64 * kib / 40))})});
    // A form of blanks drawn 1,000 times: decoding that draws nothing.
    pdfs.push_back({"form of blanks drawn 1,000 times",
                    TwoPagePdf(kBefore + Repeated("/X1 Do\n", 1000), kAfter, "/XObject << /X1 8 0 R >>", "",
                               {Form(std::string(64 * kib, ' '))})});
    // Forms five deep, each drawing the next ten times: 100,000 draws of
    // almost nothing.
    {
        std::vector<std::string> forms;
        for (int level = 0; level < 5; ++level) {
            const std::string next = std::to_string(9 + level);
            forms.push_back(PdfStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                                      "/Resources << /XObject << /N " + next + " 0 R >> >>",
                                      Repeated("/N Do ", 10)));
        }
        forms.push_back(PdfStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", "0 0 m"));
        pdfs.push_back({"forms nested five deep, each drawing the next ten times",
                        TwoPagePdf(kBefore + "/X1 Do\n", kAfter, "/XObject << /X1 8 0 R >>", "", forms)});
    }
    // 2,000 annotations sharing one appearance stream.
    {
        const std::string annotation = "<< /Type /Annot /Subtype /Square /Rect [0 0 100 100] /AP << /N 8 0 R >> >>\n";
        pdfs.push_back({"2,000 annotations sharing an appearance stream",
                        TwoPagePdf(kBefore, kAfter, "", "/Annots [" + Repeated(annotation, 2000) + "]",
                                   {Form("BT /F1 12 Tf 72 500 Td (appearance@example.org) Tj ET\n" +
                                         std::string(64 * kib, ' '))})});
    }
    // An inline image that inflates to 16 MiB, drawn by a form 10 times.
    {
        const std::size_t side = 4096;
        const std::string image = "BI /W " + std::to_string(side) + " /H " + std::to_string(side) +
                                  " /BPC 8 /CS /G /F /Fl ID\n" + Deflated(std::string(side * side, '\0'), 9) +
                                  "\nEI\n";
        pdfs.push_back({"inline image inflating to 16 MiB drawn 10 times",
                        TwoPagePdf(kBefore + Repeated("/X1 Do\n", 10), kAfter, "/XObject << /X1 8 0 R >>", "",
                                   {PdfStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", image)})});
    }
    // Inline image masks each declaring 60,000 by 60,000 pixels of an
    // ASCIIHex data that ends at once: passing over one, Poppler reads 450
    // million bytes of nothing. In a widget's appearance stream, drawn as
    // it stands; then in content hidden by optional content that is off.
    {
        const std::string images = Repeated("BI /W 60000 /H 60000 /IM true /F /AHx ID\n00>\nEI\n", 200);
        pdfs.push_back({"inline images passed over in a widget's appearance",
                        TwoPagePdf(kBefore, kAfter, "", "/Annots [9 0 R]",
                                   {PdfStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", images),
                                    "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [0 0 100 100] "
                                    "/AP << /N 8 0 R >> >>"})});
        pdfs.push_back({"inline images passed over in hidden optional content",
                        TwoPagePdf(kBefore + "/OC /Off BDC\n" + images + "EMC\n", kAfter, "/Properties << /Off 8 0 R >>",
                                   "", {"<< /Type /OCG /Name (off) >>"},
                                   "/OCProperties << /OCGs [8 0 R] /D << /OFF [8 0 R] >> >> ")});
    }
    // A content stream just over the budget (1 MiB in the tests), after text.
    pdfs.push_back({"content stream just over the budget",
                    TwoPagePdf(kBefore + std::string(1024 * kib + 1, ' ') + "BT /F1 12 Tf 72 600 Td (late@example.com) Tj ET\n",
                               kAfter)});
    return pdfs;
}
