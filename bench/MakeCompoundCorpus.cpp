// vantrel-make-compound: writes the compound-file benchmark's input.
//
//   vantrel-make-compound [--files N] DIR
//
// DIR/compound/ holds N files (default 300), a quarter each Excel (.xls: a
// workbook whose shared strings run over CONTINUE records, some split
// inside an address), Word (.doc: 8-bit and UTF-16 pieces), PowerPoint
// (.ppt: UTF-16 and 8-bit text atoms) and Outlook (.msg: wide string
// properties, recipients, a text attachment), each with a wide
// user-defined property. Written by the tests' compound-file fixtures
// (libgsf), from a fixed seed: the same bytes on every machine.
// DIR/compound.done is written last.
#include "CompoundFixture.h"
#include "CorpusRandom.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const kWords[] = {"the",    "meeting", "report", "please", "send",   "invoice", "project",
                              "team",   "update",  "review", "draft",  "budget", "quarter", "contact",
                              "client", "notes",   "agenda", "call",   "friday", "office",  "regards"};
constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];

std::string address(CorpusRandom& random) {
    const std::size_t user = random.below(200000);
    return "user" + std::to_string(user) + ".name@host" + std::to_string(user % 997) + ".example";
}

// Words with an address about every eighth.
std::string line(CorpusRandom& random) {
    std::string out;
    const std::size_t words = 6 + random.below(10);
    for (std::size_t i = 0; i < words; ++i) {
        if (i > 0) out += ' ';
        out += random.below(8) == 0 ? address(random) : kWords[random.below(kWordCount)];
    }
    return out;
}

std::string userProperties(CorpusRandom& random) {
    return PropertySetStream({PropertySection({{1, PropertyCodePage(1252)}, {2, PropertyLpstr(line(random))}}),
                              PropertySection({{1, PropertyCodePage(1200)}, {2, PropertyLpwstr(address(random))}},
                                              {})});
}

// Cells of text in a shared-string table, CONTINUE records every ~8 KiB;
// where one falls inside a string, the rest is stored UTF-16.
std::string workbook(CorpusRandom& random) {
    std::vector<std::string> strings;
    for (int i = 0; i < 600; ++i) strings.push_back(line(random));
    std::vector<std::string> records;
    std::string payload = Le32(static_cast<std::uint32_t>(strings.size())) + Le32(static_cast<std::uint32_t>(strings.size()));
    bool first = true;
    const auto close = [&] {
        records.push_back(BiffRecord(first ? 0x00FC : 0x003C, payload));
        first = false;
        payload.clear();
    };
    for (const std::string& text : strings) {
        if (payload.size() + 4 > 8224) close();  // no room for a header and a character
        if (payload.size() + 3 + text.size() <= 8224) {
            payload += SstString(text, false);
            continue;
        }
        // Split: the header and a head 8-bit here, the rest UTF-16 after the seam.
        const std::size_t head = std::min(text.size(), 8224 - payload.size() - 3);
        payload += Le16(static_cast<std::uint16_t>(text.size())) + std::string(1, '\0') + text.substr(0, head);
        close();
        payload = std::string(1, '\x01') + Utf16Le(text.substr(head));
    }
    close();
    return BiffWorkbook(records, static_cast<std::uint32_t>(strings.size()));
}

std::string powerPoint(CorpusRandom& random) {
    std::string slides;
    for (int i = 0; i < 200; ++i) {
        slides += i % 2 ? PptRecord(0x0FA0, Utf16Le(line(random))) : PptRecord(0x0FA8, line(random));
    }
    return PptRecord(0x03E8, slides, true);
}

std::vector<WordPiece> wordPieces(CorpusRandom& random) {
    std::vector<WordPiece> pieces;
    for (int i = 0; i < 300; ++i) pieces.push_back({line(random) + "\r", random.below(2) == 0});
    return pieces;
}

std::vector<CompoundStream> message(CorpusRandom& random) {
    std::string body;
    for (int i = 0; i < 100; ++i) body += line(random) + "\r\n";
    std::string attachment;
    for (int i = 0; i < 100; ++i) attachment += line(random) + "\n";
    return {{"__properties_version1.0", std::string(32, '\0')},
            {MsgProperty(0x0C1F, 0x001F), Utf16Le(address(random))},
            {MsgProperty(0x0037, 0x001F), Utf16Le(line(random))},
            {MsgProperty(0x1000, 0x001F), Utf16Le(body)},
            {"__recip_version1.0_#00000000/" + MsgProperty(0x39FE, 0x001F), Utf16Le(address(random))},
            {"__attach_version1.0_#00000000/" + MsgProperty(0x3707, 0x001F), Utf16Le("notes.txt")},
            {"__attach_version1.0_#00000000/" + MsgProperty(0x3701, 0x0102), attachment}};
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !ok) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t files = 300;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc) {
            files = std::strtoull(argv[++i], nullptr, 10);
        } else {
            dir = argv[i];
        }
    }
    if (dir.empty()) {
        std::fprintf(stderr, "usage: vantrel-make-compound [--files N] DIR\n");
        return 2;
    }
    try {
        ::mkdir(dir.c_str(), 0755);
        const std::string folder = dir + "/compound";
        ::mkdir(folder.c_str(), 0755);
        CorpusRandom random(20);
        for (std::size_t i = 0; i < files; ++i) {
            const std::string stem = folder + "/file" + std::to_string(i);
            const std::string properties = userProperties(random);
            switch (i % 4) {
            case 0:
                writeFile(stem + ".xls", MakeCompoundFile({{"Workbook", workbook(random)},
                                                           {"\x05" "DocumentSummaryInformation", properties}}));
                break;
            case 1: {
                const auto [document, table] = WordStreams(wordPieces(random));
                writeFile(stem + ".doc", MakeCompoundFile({{"WordDocument", document},
                                                           {"1Table", table},
                                                           {"\x05" "DocumentSummaryInformation", properties}}));
                break;
            }
            case 2:
                writeFile(stem + ".ppt", MakeCompoundFile({{"PowerPoint Document", powerPoint(random)},
                                                           {"\x05" "DocumentSummaryInformation", properties}}));
                break;
            default:
                writeFile(stem + ".msg", MakeCompoundFile(message(random)));
                break;
            }
        }
        writeFile(dir + "/compound.done", "files " + std::to_string(files) + "\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantrel-make-compound: %s\n", error.what());
        return 1;
    }
    return 0;
}
