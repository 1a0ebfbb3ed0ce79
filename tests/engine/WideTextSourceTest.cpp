#include "ArchiveFixtures.h"
#include "io/WideTextSource.h"
#include "match/AddressScanner.h"
#include "match/ExclusionList.h"
#include "run/ExtractionRun.h"
#include "RecordingObserver.h"
#include "TestFiles.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Binary filler: NULs and bytes above 0x7F, which hold no address and no
// wide character, in a fixed pseudo-random order.
std::string filler(std::size_t count, std::uint32_t seed) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const std::uint8_t byte = static_cast<std::uint8_t>(seed >> 24);
        bytes.push_back(static_cast<char>(byte % 5 == 0 ? 0 : (byte | 0x80)));
    }
    return bytes;
}

std::string wide(std::string_view text, bool bigEndian) {
    std::string bytes;
    for (const char c : text) {
        if (bigEndian) bytes.push_back('\0');
        bytes.push_back(c);
        if (!bigEndian) bytes.push_back('\0');
    }
    return bytes;
}

std::string readThrough(std::string_view bytes, std::size_t block) {
    MemorySource inner(bytes);
    WideTextSource source(inner);
    std::string out;
    std::string buffer(block, '\0');
    while (const std::size_t got = source.read(reinterpret_cast<std::uint8_t*>(buffer.data()), block)) {
        out.append(buffer, 0, got);
    }
    return out;
}

// Every match, in order, repeats kept: an address found twice shows.
std::vector<std::string> matchesIn(std::string_view subject) {
    AddressScanner scanner(reinterpret_cast<const std::uint8_t*>(subject.data()), subject.size());
    std::vector<std::string> found;
    while (const auto match = scanner.next()) found.emplace_back(subject.substr(match->begin, match->end - match->begin));
    return found;
}

// A Qt translation file's first message: its translation is UTF-16BE after
// a four-byte big-endian length.
std::string qmLike() {
    const std::string text = wide("Write to help@qt.example, please", true);
    std::string message = "\x03" + std::string("\0\0\0", 3) + static_cast<char>(text.size()) + text;
    message += std::string("\x06\0\0\0\x05", 5) + "About" + "\x01";
    std::string qm = "\x3C\xB8\x64\x18\xCA\xEF\x9C\x95\xCD\x21\x1C\xBF\x60\xA1\xBD\xDD";
    qm += "\x69" + std::string("\0\0\0", 3) + static_cast<char>(message.size()) + message;
    return qm;
}

}  // namespace

// Each row read through blocks of several sizes, so every run is also split
// between two reads at every kind of place.
TEST(WideTextSource, AddsTheAsciiTextOfWideRunsOnly) {
    const std::string longWide = wide(std::string(100000, 'x') + " ends: long@w.example ", false);
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> matches;
    } cases[] = {
        {"little endian, even offset", filler(64, 1) + wide("ann@le.example", false) + filler(64, 2), {"ann@le.example"}},
        {"little endian, odd offset", filler(65, 3) + wide("ann@le.example", false) + filler(63, 4), {"ann@le.example"}},
        {"big endian, even offset", filler(64, 5) + wide("bo@be.example", true) + filler(64, 6), {"bo@be.example"}},
        {"big endian, odd offset", filler(63, 7) + wide("bo@be.example", true) + filler(65, 8), {"bo@be.example"}},
        {"both in one file", wide("cy@a.example", false) + filler(9, 9) + wide("cy@b.example", true),
         {"cy@a.example", "cy@b.example"}},
        {"plain beside wide", "plain di@p.example " + std::string(1, '\0') + wide("wide di@w.example", false),
         {"di@p.example", "di@w.example"}},
        {"wide text then a plain address at the end", wide("ed@w.example ", false) + "and ed@p.example",
         {"ed@p.example", "ed@w.example"}},
        {"a long wide run", filler(7, 10) + longWide + filler(7, 11), {"long@w.example"}},
        {"a .qm translation", qmLike(), {"help@qt.example"}},
        // A plain word touching a run may be its first or last character:
        // the word is left out rather than guessed.
        {"big endian after a plain address", "fi@p.example" + wide("gu@w.example", true), {"fi@p.example"}},
        {"little endian before a plain address", wide("gu@w.example", false) + "fi@p.example", {"fi@p.example"}},
        {"a run whose first word touches plain text", "x." + wide("ha@w.example and ha@v.example", false),
         {"ha@v.example"}},
        {"NUL-separated plain strings", std::string("ia@p.example\0j\0ia@q.example\0", 28),
         {"ia@p.example", "ia@q.example"}},
        {"single characters between NULs", std::string("a\0b\0@\0c\0.\0d\0", 12), {"ab@c.d"}},
    };
    for (const auto& c : cases) {
        for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096},
                                        std::size_t{1} << 20}) {
            const std::string out = readThrough(c.bytes, block);
            std::vector<std::string> found = matchesIn(out);
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found, c.matches) << c.name << ", blocks of " << block;
        }
    }
}

TEST(WideTextSource, PassesBytesWithoutWideRunsUntouched) {
    const std::string text = "plain text, ann@x.example\r\n\x7F high \xC3\xA9 bytes";
    const std::string binary = filler(10000, 12) + std::string("a\0b", 3) + filler(10, 13);
    for (const std::string& bytes : {text, binary, std::string()}) {
        for (const std::size_t block : {std::size_t{1}, std::size_t{3}, std::size_t{65536}}) {
            EXPECT_EQ(readThrough(bytes, block), bytes) << bytes.size() << " bytes, blocks of " << block;
        }
    }
}

// A run looks for wide strings in every file and member it scans raw, and
// --raw scans the bytes alone.
TEST(WideTextSource, ARunReadsWideStringsExceptRaw) {
    TempFolder folder;
    WriteBytes(folder / "tool.exe", "MZ" + filler(300, 14) + wide("ja@exe.example", false) + filler(30, 15));
    WriteBytes(folder / "bundle.zip", MakeArchive("zip", "", {{"strings.bin", filler(31, 16) + wide("ka@zip.example", true)}}));
    for (const bool lookInside : {true, false}) {
        RecordingObserver observer;
        const std::string out = folder / "out.txt";
        const ExclusionList none;
        ExtractionRun run({folder / "tool.exe", folder / "bundle.zip"}, none, [&] { return out; }, observer,
                          std::chrono::milliseconds(0), {}, lookInside);
        run.execute();
        EXPECT_EQ(PathExists(out) ? ReadBytes(out) : "", lookInside ? "ja@exe.example\r\nka@zip.example\r\n" : "")
            << lookInside;
        if (PathExists(out)) ::unlink(out.c_str());
    }
}
