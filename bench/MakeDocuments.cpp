// vantrel-make-documents: writes the documents benchmark's input.
//
//   vantrel-make-documents [--docs N] [--targz-mib N] DIR
//
// DIR/docs/ holds N documents (default 200), a third each Word (.docx),
// spreadsheet (.xlsx) and OpenDocument text (.odt), every one a few hundred
// paragraphs or cells of words with addresses; in the Word files some
// addresses are split over runs, as Word does, and some are mailto: links
// in the relationships. DIR/text.tar.gz is a tar of text files holding
// --targz-mib MiB (default 1024) of words and addresses, gzip-compressed.
// The content comes from a fixed seed: the same bytes on every machine.
// DIR/documents.done is written last.
#include "CorpusRandom.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const kWords[] = {"the",    "meeting", "report", "please", "send",    "invoice", "project",
                              "team",   "update",  "review", "draft",  "budget",  "quarter", "contact",
                              "client", "notes",   "agenda", "call",   "friday",  "office",  "regards",
                              "thanks", "attached", "final", "status", "weekly",  "summary", "sales"};
constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];

std::string address(CorpusRandom& random) {
    const std::size_t user = random.below(200000);
    return "user" + std::to_string(user) + ".name@host" + std::to_string(user % 997) + ".example";
}

// A line of words with an address about every twelfth word.
void appendLine(std::string& out, CorpusRandom& random) {
    const std::size_t words = 6 + random.below(10);
    for (std::size_t i = 0; i < words; ++i) {
        if (i > 0) out += ' ';
        out += random.below(12) == 0 ? address(random) : kWords[random.below(kWordCount)];
    }
    out += '\n';
}

struct WriterFree {
    void operator()(archive* handle) const { archive_write_free(handle); }
};
using Writer = std::unique_ptr<archive, WriterFree>;

void check(archive* writer, la_ssize_t status) {
    if (status < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(writer));
}

Writer openWriter(const std::string& path, const char* format, const char* filter) {
    Writer writer(archive_write_new());
    check(writer.get(), archive_write_set_format_by_name(writer.get(), format));
    if (filter != nullptr) check(writer.get(), archive_write_add_filter_by_name(writer.get(), filter));
    check(writer.get(), archive_write_open_filename(writer.get(), path.c_str()));
    return writer;
}

void addMember(archive* writer, const std::string& name, const std::string& bytes) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_mtime(entry, 1700000000, 0);
    const la_ssize_t status = archive_write_header(writer, entry);
    archive_entry_free(entry);
    check(writer, status);
    check(writer, archive_write_data(writer, bytes.data(), bytes.size()));
}

const char* const kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

void writeDocx(const std::string& path, CorpusRandom& random) {
    std::string body;
    std::string relationships;
    for (int p = 0; p < 400; ++p) {
        body += "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr>";
        std::string line;
        appendLine(line, random);
        line.pop_back();
        body += "<w:r><w:rPr><w:lang w:val=\"en-GB\"/></w:rPr><w:t xml:space=\"preserve\">" + line + " </w:t></w:r>";
        if (p % 3 == 0) {  // an address split over three runs
            const std::string split = address(random);
            const std::size_t at = split.find('@');
            const std::size_t dot = split.rfind('.');
            body += "<w:r><w:t>" + split.substr(0, at) + "</w:t></w:r><w:proofErr w:type=\"spellStart\"/>"
                    "<w:r><w:rPr><w:b/></w:rPr><w:t>" + split.substr(at, dot - at) + "</w:t></w:r>"
                    "<w:r><w:t>" + split.substr(dot) + "</w:t></w:r>";
        }
        body += "</w:p>";
        if (p % 40 == 0) {
            relationships += "<Relationship Id=\"rId" + std::to_string(p + 10) +
                             "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                             "hyperlink\" Target=\"mailto:" + address(random) + "\" TargetMode=\"External\"/>";
        }
    }
    Writer writer = openWriter(path, "zip", nullptr);
    addMember(writer.get(), "[Content_Types].xml",
              std::string(kXmlHead) + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
    addMember(writer.get(), "word/document.xml",
              std::string(kXmlHead) + "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
              "<w:body>" + body + "</w:body></w:document>");
    addMember(writer.get(), "word/_rels/document.xml.rels",
              std::string(kXmlHead) + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
              relationships + "</Relationships>");
    check(writer.get(), archive_write_close(writer.get()));
}

void writeXlsx(const std::string& path, CorpusRandom& random) {
    std::string strings;
    std::string sheet;
    const int rows = 600;
    for (int r = 0; r < rows; ++r) {
        std::string line;
        appendLine(line, random);
        line.pop_back();
        strings += "<si><t>" + line + "</t></si><si><t>" + address(random) + "</t></si>";
        sheet += "<row r=\"" + std::to_string(r + 1) + "\"><c r=\"A" + std::to_string(r + 1) + "\" t=\"s\"><v>" +
                 std::to_string(2 * r) + "</v></c><c r=\"B" + std::to_string(r + 1) + "\" t=\"s\"><v>" +
                 std::to_string(2 * r + 1) + "</v></c></row>";
    }
    Writer writer = openWriter(path, "zip", nullptr);
    addMember(writer.get(), "[Content_Types].xml",
              std::string(kXmlHead) + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
    addMember(writer.get(), "xl/sharedStrings.xml",
              std::string(kXmlHead) + "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
              strings + "</sst>");
    addMember(writer.get(), "xl/worksheets/sheet1.xml",
              std::string(kXmlHead) + "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
              "<sheetData>" + sheet + "</sheetData></worksheet>");
    check(writer.get(), archive_write_close(writer.get()));
}

void writeOdt(const std::string& path, CorpusRandom& random) {
    std::string body;
    for (int p = 0; p < 400; ++p) {
        std::string line;
        appendLine(line, random);
        line.pop_back();
        const std::string split = address(random);
        const std::size_t at = split.find('@');
        body += "<text:p text:style-name=\"P1\">" + line + " " + split.substr(0, at) +
                "<text:span text:style-name=\"T1\">" + split.substr(at) + "</text:span></text:p>";
    }
    Writer writer = openWriter(path, "zip", nullptr);
    addMember(writer.get(), "mimetype", "application/vnd.oasis.opendocument.text");
    addMember(writer.get(), "content.xml",
              std::string(kXmlHead) + "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
              "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>" +
              body + "</office:text></office:body></office:document-content>");
    check(writer.get(), archive_write_close(writer.get()));
}

void writeTarGz(const std::string& path, std::uint64_t bytes, CorpusRandom& random) {
    Writer writer = openWriter(path, "ustar", "gzip");
    const std::uint64_t memberBytes = std::uint64_t{64} << 20;
    for (int member = 0; bytes > 0; ++member) {
        const std::uint64_t size = bytes < memberBytes ? bytes : memberBytes;
        std::string text;
        text.reserve(size + 256);
        while (text.size() < size) appendLine(text, random);
        text.resize(size);
        addMember(writer.get(), "text/part-" + std::to_string(member) + ".txt", text);
        bytes -= size;
    }
    check(writer.get(), archive_write_close(writer.get()));
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t docs = 200;
    std::uint64_t targzMib = 1024;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--docs" && i + 1 < argc) {
            docs = std::strtoul(argv[++i], nullptr, 10);
        } else if (argument == "--targz-mib" && i + 1 < argc) {
            targzMib = std::strtoull(argv[++i], nullptr, 10);
        } else if (dir.empty() && argument[0] != '-') {
            dir = argument;
        } else {
            std::fprintf(stderr, "usage: vantrel-make-documents [--docs N] [--targz-mib N] DIR\n");
            return 2;
        }
    }
    if (dir.empty()) {
        std::fprintf(stderr, "usage: vantrel-make-documents [--docs N] [--targz-mib N] DIR\n");
        return 2;
    }
    try {
        ::mkdir(dir.c_str(), 0755);
        ::mkdir((dir + "/docs").c_str(), 0755);
        CorpusRandom random(0x0d0c5eedULL);
        for (std::size_t i = 0; i < docs; ++i) {
            char number[24];
            std::snprintf(number, sizeof number, "%03zu", i);
            const std::string stem = dir + "/docs/doc-" + number;
            switch (i % 3) {
                case 0: writeDocx(stem + ".docx", random); break;
                case 1: writeXlsx(stem + ".xlsx", random); break;
                default: writeOdt(stem + ".odt", random); break;
            }
        }
        writeTarGz(dir + "/text.tar.gz", targzMib << 20, random);
        std::FILE* done = std::fopen((dir + "/documents.done").c_str(), "w");
        if (done == nullptr) throw std::runtime_error("cannot write documents.done");
        std::fprintf(done, "docs %zu\ntargz_mib %llu\n", docs, static_cast<unsigned long long>(targzMib));
        std::fclose(done);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantrel-make-documents: %s\n", error.what());
        return 1;
    }
    return 0;
}
