#include "decode/CompressedRtf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Bytes(std::initializer_list<unsigned> values) {
    std::string bytes;
    for (unsigned v : values) bytes.push_back(static_cast<char>(v));
    return bytes;
}

// The two worked examples of the compressed RTF format's published
// description: plain literals and references, and a reference that runs
// over the position it writes to.
const std::string kSimple = Bytes({0x2d, 0x00, 0x00, 0x00, 0x2b, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xf1,
                                   0xc5, 0xc7, 0xa7, 0x03, 0x00, 0x0a, 0x00, 0x72, 0x63, 0x70, 0x67, 0x31, 0x32,
                                   0x35, 0x42, 0x32, 0x0a, 0xf3, 0x20, 0x68, 0x65, 0x6c, 0x09, 0x00, 0x20, 0x62,
                                   0x77, 0x05, 0xb0, 0x6c, 0x64, 0x7d, 0x0a, 0x80, 0x0f, 0xa0});
const std::string kSimpleText = "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n";
const std::string kOverlapping = Bytes({0x1a, 0x00, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x00, 0x4c, 0x5a,
                                        0x46, 0x75, 0xe2, 0xd4, 0x4b, 0x51, 0x41, 0x00, 0x04, 0x20,
                                        0x57, 0x58, 0x59, 0x5a, 0x0d, 0x6e, 0x7d, 0x01, 0x0e, 0xb0});
const std::string kOverlappingText = "{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}";

std::string Uncompressed(const std::string& text) {
    std::string stored;
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) stored.push_back(static_cast<char>(v >> (8 * i)));
    };
    put32(static_cast<std::uint32_t>(text.size() + 12));
    put32(static_cast<std::uint32_t>(text.size()));
    put32(0x414c454d);
    put32(0);
    return stored + text;
}

TEST(CompressedRtf, DecodesEachStoredForm) {
    std::string badChecksum = kSimple;
    badChecksum[12] ^= 1;
    std::string cut = kSimple.substr(0, kSimple.size() - 6);
    const std::string mela = Uncompressed("{\\rtf1 ann@example.org}");

    struct Row {
        const char* name;
        std::string stored;
        std::string text;
        bool complete;
    };
    const std::vector<Row> rows = {
        {"literals and references", kSimple, kSimpleText, true},
        {"a reference over its own output", kOverlapping, kOverlappingText, true},
        {"uncompressed form", mela, "{\\rtf1 ann@example.org}", true},
        {"checksum wrong", badChecksum, kSimpleText, false},
        {"cut short: what decodes is kept", cut, "{\\rtf1\\ansi\\ansicpg1252\\pard hello worl", false},
        {"uncompressed form cut short", mela.substr(0, mela.size() - 5), "{\\rtf1 ann@example", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = DecompressRtf(row.stored, 1 << 20);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->text, row.text);
        EXPECT_EQ(result->complete, row.complete);
    }
}

TEST(CompressedRtf, RefusesWhatIsNotCompressedRtfOrTooLarge) {
    std::string unknownMagic = kSimple;
    unknownMagic[8] = 'X';
    struct Row {
        const char* name;
        std::string stored;
        std::uint64_t limit;
    };
    const std::vector<Row> rows = {
        {"shorter than its header", kSimple.substr(0, 15), 1 << 20},
        {"unknown form", unknownMagic, 1 << 20},
        {"text larger than allowed", kSimple, kSimpleText.size() - 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(DecompressRtf(row.stored, row.limit).has_value());
    }
}

// A declared size of 4 GiB is never allocated, and hostile bodies stay
// inside their buffer (the sanitizer build watches the reads).
TEST(CompressedRtf, HostileBodiesStayBounded) {
    std::string huge = kSimple;
    huge[4] = huge[5] = huge[6] = huge[7] = static_cast<char>(0xff);
    EXPECT_FALSE(DecompressRtf(huge, 64 << 20).has_value());

    std::string references = kSimple.substr(0, 16);
    for (int i = 0; i < 64; ++i) references += Bytes({0xff, 0xff, 0xff});
    references[0] = static_cast<char>(references.size() - 4);
    const auto result = DecompressRtf(references, 1 << 20);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->complete);
    EXPECT_LE(result->text.size(), std::size_t{0x2b});
}

}  // namespace
