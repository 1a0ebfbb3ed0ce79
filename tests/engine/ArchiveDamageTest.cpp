#include "ArchiveFixtures.h"
#include "CollectingSink.h"
#include "base/Failure.h"
#include "content/ContentReader.h"

#include <lzma.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

const std::string kSep = " \xE2\x80\xBA ";

CollectingSink readContent(const std::string& bytes) {
    CollectingSink sink;
    ReadBytesInto(sink, bytes, [](PeekableSource& source, ReadContext& context) {
        ReadContent("f", source, context, 0);
    });
    return sink;
}

std::string octal(std::uint64_t value, std::size_t digits) {
    std::string text(digits, '0');
    for (std::size_t i = digits; i-- > 0; value /= 8) text[i] = static_cast<char>('0' + value % 8);
    return text;
}

// One tar header block (ustar) with its checksum; `sizeField`, when not
// empty, stands for the 12 bytes of the size as they are to be written.
std::string tarHeader(const std::string& name, std::size_t size, char type,
                      const std::string& sizeField = "") {
    std::string header(512, '\0');
    header.replace(0, name.size(), name);
    header.replace(100, 7, "0000644");
    header.replace(108, 7, "0000000");
    header.replace(116, 7, "0000000");
    header.replace(124, 12, sizeField.empty() ? octal(size, 11) + '\0' : sizeField);
    header.replace(136, 11, octal(1700000000, 11));
    header[156] = type;
    header.replace(257, 6, std::string("ustar\0", 6));
    header.replace(263, 2, "00");
    header.replace(148, 8, "        ");
    unsigned sum = 0;
    for (const char byte : header) sum += static_cast<unsigned char>(byte);
    header.replace(148, 8, octal(sum, 6) + std::string("\0 ", 2));
    return header;
}

std::string padded(std::string data) {
    data.resize((data.size() + 511) / 512 * 512, '\0');
    return data;
}

std::string tarMember(const std::string& name, const std::string& data) {
    return tarHeader(name, data.size(), '0') + padded(data);
}

const std::string kTarEnd(1024, '\0');

// An ar archive as Debian's ar writes it: modes of permission bits only.
// A path that starts with '/' or "__." (a symbol or name table) is written
// as it stands, any other with the '/' that ends a GNU member name.
std::string arArchive(const std::vector<ArchiveMember>& members) {
    std::string ar = "!<arch>\n";
    for (const ArchiveMember& member : members) {
        std::string header(60, ' ');
        const bool table = member.path.starts_with("/") || member.path.starts_with("__.");
        const std::string name = table ? member.path : member.path + "/";
        header.replace(0, name.size(), name);
        header.replace(16, 10, "1700000000");
        header.replace(28, 1, "0");
        header.replace(34, 1, "0");
        header.replace(40, 3, "644");
        const std::string size = std::to_string(member.bytes.size());
        header.replace(48, size.size(), size);
        header.replace(58, 2, "`\n");
        ar += header + member.bytes;
        if (member.bytes.size() % 2 != 0) ar += '\n';
    }
    return ar;
}

std::string hex8(std::uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text(8, '0');
    for (std::size_t i = 8; i-- > 0; value >>= 4) text[i] = digits[value & 15];
    return text;
}

// A cpio (new ASCII) member of file type `mode`, holding `data`.
std::string cpioMember(const std::string& name, std::uint32_t mode, const std::string& data) {
    std::string member = "070701" + hex8(1) + hex8(mode) + hex8(0) + hex8(0) + hex8(1) +
                         hex8(1700000000) + hex8(static_cast<std::uint32_t>(data.size())) + hex8(0) +
                         hex8(0) + hex8(0) + hex8(0) + hex8(static_cast<std::uint32_t>(name.size() + 1)) +
                         hex8(0) + name + '\0';
    member.resize((member.size() + 3) / 4 * 4, '\0');
    member += data;
    member.resize((member.size() + 3) / 4 * 4, '\0');
    return member;
}

std::string cpioEnd() { return cpioMember("TRAILER!!!", 0, ""); }

void putLittleEndian32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::uint32_t crcOf(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// An xz stream whose first block header names a dictionary size no LZMA2
// decoder knows.
std::string xzWithBadDictionary(const std::string& text) {
    std::string xz = Compress("xz", text);
    const std::size_t block = 12;  // after the stream header
    const std::size_t headerSize = (std::size_t{static_cast<unsigned char>(xz[block])} + 1) * 4;
    const std::size_t filter = xz.find("\x21\x01", block + 2);
    EXPECT_LT(filter, block + headerSize);
    xz[filter + 2] = 41;
    putLittleEndian32(xz, block + headerSize - 4, crcOf(std::string_view(xz).substr(block, headerSize - 4)));
    return xz;
}

// Text of `lines` lines, an address on each, long enough to fill several of
// a decoder's blocks.
std::string addressLines(const std::string& tag, int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += "line " + std::to_string(i) + " of many words to pad it out, " + tag +
                std::to_string(i) + "@x.example\n";
    }
    return text;
}

// A zip of one member (`options` say how it is packed) whose CRC, in both
// of its headers, is wrong.
std::string zipWithWrongCrc(const std::string& text, const std::string& options) {
    std::string zip = MakeArchive("zip", "", {{"a.txt", text}}, options);
    std::string crc(4, '\0');
    putLittleEndian32(crc, 0, crcOf(text));
    // In the local header or the data descriptor, and the central directory.
    int changed = 0;
    for (std::size_t at = zip.find(crc); at != std::string::npos; at = zip.find(crc, at + 4)) {
        zip[at] ^= 1;
        ++changed;
    }
    EXPECT_EQ(changed, 2);
    return zip;
}

// Bytes that fail like a vanishing disk when `readable` is less than their
// size: read() throws once `readable` bytes were given, readAt() whenever
// asked past them. `seekable`: whether they can be read at any offset.
class ThrowingSource : public ByteSource {
public:
    ThrowingSource(std::string bytes, std::size_t readable, bool seekable)
        : FBytes(std::move(bytes)), FReadable(readable), FSeekable(seekable) {}

    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override {
        if (FPosition >= FReadable && FReadable < FBytes.size()) throw Failure("The disk went away");
        const std::size_t count = std::min({capacity, FReadable - FPosition, FBytes.size() - FPosition});
        std::memcpy(buffer, FBytes.data() + FPosition, count);
        FPosition += count;
        return count;
    }
    std::optional<std::uint64_t> randomAccessSize() override {
        return FSeekable ? std::optional<std::uint64_t>(FBytes.size()) : std::nullopt;
    }
    std::size_t readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity) override {
        if (offset + capacity > FReadable && FReadable < FBytes.size()) throw Failure("The disk went away");
        if (offset >= FBytes.size()) return 0;
        const std::size_t count = std::min<std::size_t>(capacity, FBytes.size() - offset);
        std::memcpy(buffer, FBytes.data() + offset, count);
        return count;
    }

private:
    std::string FBytes;
    std::size_t FReadable;
    bool FSeekable;
    std::size_t FPosition = 0;
};

// What zlib decodes of `gzip`, member after member, before the stream ends
// or breaks off: all that any reader of it can keep.
std::string inflatable(const std::string& gzip) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 16 + 15), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
    stream.avail_in = static_cast<uInt>(gzip.size());
    std::string out;
    std::vector<char> buffer(std::size_t{1} << 16);
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer.data(), buffer.size() - stream.avail_out);
        if (status == Z_STREAM_END && stream.avail_in > 0 && inflateReset(&stream) == Z_OK) continue;
        if (status != Z_OK) break;
    }
    inflateEnd(&stream);
    return out;
}

// What liblzma decodes of `xz`, in one call, before it ends or breaks off.
std::string unxzable(const std::string& xz) {
    lzma_stream stream = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_stream_decoder(&stream, UINT64_MAX, LZMA_CONCATENATED), LZMA_OK);
    std::string out(std::size_t{64} << 20, '\0');
    stream.next_in = reinterpret_cast<const std::uint8_t*>(xz.data());
    stream.avail_in = xz.size();
    stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    stream.avail_out = out.size();
    // A stream cut short ends in an error: what came before it is the point.
    [[maybe_unused]] const lzma_ret ended = lzma_code(&stream, LZMA_FINISH);
    out.resize(out.size() - stream.avail_out);
    lzma_end(&stream);
    return out;
}

// What a gzip or an xz stream decodes to before it breaks off.
std::string decodable(const std::string& packed) {
    return packed.starts_with("\xFD" "7zXZ") ? unxzable(packed) : inflatable(packed);
}

// A WARC resource record holding `block`.
std::string warcRecord(int number, const std::string& block) {
    return "WARC/1.1\r\nWARC-Type: resource\r\nWARC-Target-URI: file:///r" + std::to_string(number) +
           "\r\nContent-Length: " + std::to_string(block.size()) + "\r\n\r\n" + block + "\r\n\r\n";
}

// Reads `bytes` as the chosen file "f", from a source that can seek or from
// one that cannot (a pipe).
CollectingSink readFrom(const std::string& bytes, bool seekable, const ContentLimits& limits = {}) {
    CollectingSink sink;
    ThrowingSource source(bytes, bytes.size(), seekable);
    PeekableSource peekable(source);
    ReadContext context{sink, limits, true, ReadContent};
    ReadContent("f", peekable, context, 0);
    return sink;
}

}  // namespace

// libarchive pulls the container's bytes through callbacks: what the source
// throws there waits until libarchive has returned, and then goes on.
TEST(ArchiveCallbacks, ASourceThatThrowsFailsTheReadAfterLibarchiveReturned) {
    const std::string text = addressLines("cb", 3000);
    const std::string zip = MakeArchive("zip", "", {{"a.txt", text}, {"b.txt", text}});
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t readable;
        bool seekable;
    };
    const Case cases[] = {
        {"a zip's directory, read first", zip, zip.size() - 10, true},
        {"a zip's members", zip, zip.size() / 2, false},
        {"a tar.gz", MakeArchive("ustar", "gzip", {{"a.txt", text}}), 2000, false},
        {"a 7z being spooled", MakeArchive("7zip", "", {{"a.txt", text}}), 100, false},
    };
    for (const Case& c : cases) {
        CollectingSink sink;
        ThrowingSource throwing(c.bytes, c.readable, c.seekable);
        PeekableSource source(throwing);
        ReadContext context{sink, {}, true, ReadContent};
        try {
            ReadContent("f", source, context, 0);
            ADD_FAILURE() << c.name << ": nothing thrown";
        } catch (const Failure& failure) {
            EXPECT_STREQ(failure.what(), "The disk went away") << c.name;
        }
    }
}

TEST(ArchiveMembers, EveryMemberWithDataIsReadAndEverySkippedOneNamed) {
    const std::string locked =
        MakeArchive("zip", "", {{"secret.txt", "sec@x.example"}}, "zip:encryption=zipcrypt", "pw");
    struct Case {
        const char* name;
        std::string bytes;
        Strings addresses;
        Strings incomplete;
    };
    const Case cases[] = {
        {"ar members with permission bits only",
         arArchive({{"a.o", "obj.a@x.example"}, {"b.o", "obj.b@x.example\n"}}),
         {"obj.a@x.example", "obj.b@x.example"}, {}},
        {"an ar of objects inside a tar.gz",
         MakeArchive("ustar", "gzip", {{"lib.a", arArchive({{"c.o", "obj.c@x.example"}})}}),
         {"obj.c@x.example"}, {}},
        {"an encrypted member",
         MakeArchive("ustar", "", {{"open.txt", "open@x.example"}, {"locked.zip", locked}}),
         {"open@x.example"}, {"f" + kSep + "locked.zip" + kSep + "secret.txt"}},
        {"a FIFO that claims data",
         cpioMember("pipe", 010644, "in.fifo@x.example") + cpioMember("c.txt", 0100644, "cpio.c@x.example") +
             cpioEnd(),
         {"cpio.c@x.example"}, {"f" + kSep + "pipe"}},
        {"a FIFO whose data a tar reader takes for a damaged header",
         tarHeader("pipe", 512, '6') + padded("in.fifo@x.example") + tarMember("c.txt", "tar.c@x.example") +
             kTarEnd,
         {"tar.c@x.example"}, {"f"}},
        {"a cpio symlink, whose target is its data",
         cpioMember("link", 0120777, "target.txt") + cpioMember("c.txt", 0100644, "cpio.c@x.example") + cpioEnd(),
         {"cpio.c@x.example"}, {}},
        {"a folder and a link that claim nothing",
         tarHeader("dir/", 0, '5') + tarHeader("link", 0, '2') + tarMember("c.txt", "tar.c@x.example") +
             kTarEnd,
         {"tar.c@x.example"}, {}},
    };
    for (const Case& c : cases) {
        const CollectingSink sink = readContent(c.bytes);
        EXPECT_EQ(sink.addresses(), c.addresses) << c.name;
        EXPECT_EQ(sink.incomplete, c.incomplete) << c.name;
        // No container is scanned as its bytes (an encrypted member's
        // would give chance addresses).
        for (const std::string& stream : sink.streams) {
            EXPECT_EQ(stream.find("PK\x03\x04"), std::string::npos) << c.name;
        }
    }
}

TEST(ArchiveDamage, WhatDecodedBeforeAFaultIsReadAndTheFileNamed) {
    const std::string text = addressLines("late", 20000);  // about 1.2 MB
    const Strings all = AddressesIn(text);
    std::string gzipWrongCrc = Compress("gzip", text);
    gzipWrongCrc[gzipWrongCrc.size() - 8] ^= 1;
    std::string gzipInner = Compress("gzip", text);
    // A literal in the middle of the stream changed: inflate goes on, the
    // text differs, only the checksum tells.
    const std::string stored = MakeArchive("raw", "gzip", {{"data", text}}, "gzip:compression-level=0");
    std::string gzipStoredDamaged = stored;
    gzipStoredDamaged[stored.size() / 2] = 'Q';
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"a stored zip member whose CRC is wrong", zipWithWrongCrc(text, "zip:compression=store")},
        {"a deflated zip member whose CRC is wrong", zipWithWrongCrc(text, "zip:compression=deflate")},
        {"a gzip stream whose CRC is wrong", gzipWrongCrc},
    };
    for (const Case& c : cases) {
        const CollectingSink sink = readContent(c.bytes);
        EXPECT_TRUE(sink.addresses() == all) << c.name;
        EXPECT_EQ(sink.incomplete, Strings{"f"}) << c.name;
    }
    // libarchive's gzip decoder drops the block it was filling (64 KiB) when
    // the stream breaks off; where the bytes can be read again, zlib
    // decodes that block anew, elsewhere everything before it is read.
    const std::string gzip = Compress("gzip", text);
    struct CutCase {
        const char* name;
        std::string bytes;
        bool seekable;
        Strings atLeast;
    };
    const CutCase cuts[] = {
        {"missing its last byte", gzip.substr(0, gzip.size() - 1), true, all},
        {"missing its last byte, not seekable", gzip.substr(0, gzip.size() - 1), false,
         AddressesIn(text.substr(0, text.size() - (64 << 10)))},
        {"cut at four fifths", gzip.substr(0, gzip.size() * 4 / 5), true,
         AddressesIn(text.substr(0, text.size() * 3 / 4))},
    };
    for (const CutCase& c : cuts) {
        CollectingSink sink;
        ThrowingSource bytes(c.bytes, c.bytes.size(), c.seekable);
        PeekableSource source(bytes);
        ReadContext context{sink, {}, true, ReadContent};
        ReadContent("f", source, context, 0);
        const Strings found = sink.addresses();
        EXPECT_TRUE(std::includes(found.begin(), found.end(), c.atLeast.begin(), c.atLeast.end())) << c.name;
        EXPECT_EQ(sink.incomplete, Strings{"f"}) << c.name;
    }
    const CollectingSink changed = readContent(gzipStoredDamaged);
    EXPECT_EQ(changed.incomplete, Strings{"f"});
}

TEST(ArchiveDamage, AContainerThatFailsAtOnceIsReadRawAndNamed) {
    const std::string text = addressLines("raw", 2000);
    const std::string sevenZip = MakeArchive("7zip", "", {{"a.txt", text}});
    const std::string iso = MakeArchive("iso9660", "", {{"a.txt", text}});
    std::string randomAfterGzip = "\x1F\x8B\x08";
    for (std::uint32_t seed = 7; randomAfterGzip.size() < 4000;) {
        seed = seed * 1664525u + 1013904223u;
        randomAfterGzip += static_cast<char>(seed >> 24);
    }
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"a 7z missing its last byte", sevenZip.substr(0, sevenZip.size() - 1)},
        {"random bytes after a gzip signature", randomAfterGzip},
        {"an iso 9660 image cut short", iso.substr(0, 36 * 1024)},
        {"an xz stream whose dictionary size is no size", xzWithBadDictionary(text)},
    };
    for (const Case& c : cases) {
        const CollectingSink sink = readContent(c.bytes);
        EXPECT_TRUE(sink.streams == Strings{c.bytes}) << c.name;
        EXPECT_EQ(sink.incomplete, Strings{"f"}) << c.name;
    }
}

TEST(ArchiveDamage, ABadTarHeaderHidesNoMemberAfterIt) {
    const std::string first = tarMember("a.txt", "tar.a@x.example");
    const std::string after = tarMember("c.txt", "tar.c@x.example") + kTarEnd;
    std::string garbage(512, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>('a' + i * 7 % 26);
    const std::string sizeMinusOne(12, '\xFF');
    const std::string sizeTwoTo63 = std::string("\x80\0\0\0\x80\0\0\0\0\0\0\0", 12);
    const std::string data = padded(std::string(2000, 'b') + " b.data@x.example " + std::string(3000, 'b'));
    const Strings around{"tar.a@x.example", "tar.c@x.example"};
    const Strings withData{"b.data@x.example", "tar.a@x.example", "tar.c@x.example"};
    struct Case {
        const char* name;
        std::string bad;
        Strings addresses;
    };
    const Case cases[] = {
        {"a size of -1", tarHeader("b.txt", 0, '0', sizeMinusOne) + padded(std::string(2000, 'b')), around},
        {"a size of 2^63", tarHeader("b.txt", 0, '0', sizeTwoTo63) + padded(std::string(2000, 'b')), around},
        // Read as no size at all: the member's data is scanned as it stands.
        {"a size that is no number", tarHeader("b.txt", 0, '0', std::string("zzzzzzzzzzz\0", 12)) + data,
         withData},
        {"a garbage header", garbage + data, withData},
    };
    for (const Case& c : cases) {
        for (const char* filter : {"", "gzip", "bzip2"}) {
            const std::string tar = first + c.bad + after;
            const std::string bytes = *filter ? Compress(filter, tar) : tar;
            // From memory, which can be read at any offset, and from a
            // stream that cannot.
            for (const bool seekable : {true, false}) {
                const std::string row = std::string(c.name) + ", " + filter + (seekable ? "" : ", not seekable");
                const CollectingSink sink = readFrom(bytes, seekable);
                const Strings found = sink.addresses();
                EXPECT_EQ(sink.incomplete.front(), "f") << row;
                EXPECT_EQ(sink.incomplete, Strings(sink.incomplete.size(), "f")) << row;
                // Inside a filter libarchive decodes, it gives up on a bad
                // size for good; only a source that can seek is decoded again.
                if (std::string(filter) == "bzip2" && !seekable) {
                    EXPECT_EQ(found.front(), "tar.a@x.example") << row;
                    continue;
                }
                EXPECT_EQ(found, c.addresses) << row;
                EXPECT_EQ(sink.members.back(), "f" + kSep + "c.txt") << row;
            }
        }
    }
}

// Each bad header nests one more reading in the one before; past a few, the
// rest is read raw: every address is still found, and nothing piles up.
TEST(ArchiveDamage, ManyBadTarHeadersEndInARawReading) {
    std::string tar = tarMember("a.txt", "tar.a@x.example");
    Strings expected{"tar.a@x.example"};
    for (int i = 0; i < 40; ++i) {
        const std::string name = "m" + std::to_string(i);
        tar += tarHeader("bad", 0, '0', std::string(12, '\xFF')) + tarMember(name, name + "@x.example");
        expected.push_back(name + "@x.example");
    }
    tar += kTarEnd;
    std::sort(expected.begin(), expected.end());
    const CollectingSink sink = readContent(tar);
    EXPECT_EQ(sink.addresses(), expected);
    // Named once by each reading that gave up on a header.
    ASSERT_FALSE(sink.incomplete.empty());
    EXPECT_EQ(sink.incomplete, Strings(sink.incomplete.size(), "f"));
}

// Every byte zlib or liblzma can decode before a gzip or an xz stream breaks
// off is read, as the stream is decoded: from a file, from a pipe, as a
// member of a tar or a zip, and so is a tar or a web archive inside it.
// Nothing of the packed bytes is read raw.
TEST(ArchiveDamage, EverythingDecodedBeforeACompressedStreamBreaksOffIsRead) {
    const std::string gzip = Compress("gzip", addressLines("late", 20000));
    const std::string xz = Compress("xz", addressLines("late", 20000));
    const std::string tarXz = MakeArchive("ustar", "xz",
                                          {{"a.txt", addressLines("a", 3000)},
                                           {"b.txt", addressLines("b", 3000)},
                                           {"c.txt", addressLines("c", 3000)}});
    const std::string tarGz = MakeArchive("ustar", "gzip",
                                          {{"a.txt", addressLines("a", 3000)},
                                           {"b.txt", addressLines("b", 3000)},
                                           {"c.txt", addressLines("c", 3000)}});
    // A .warc.gz: a gzip member per record, cut inside the fourth.
    std::string warcGz;
    std::size_t fourth = 0;
    for (int i = 1; i <= 5; ++i) {
        if (i == 4) fourth = warcGz.size();
        warcGz += Compress("gzip", warcRecord(i, addressLines("r" + std::to_string(i) + "-", 2000)));
    }
    struct Damage {
        const char* name;
        std::string bytes;
        Strings incomplete;  // as reported, each after the gzip's own name
    };
    const Damage damages[] = {
        {"a gzip cut at a tenth", gzip.substr(0, gzip.size() / 10), {""}},
        {"a tar.gz cut in half", tarGz.substr(0, tarGz.size() / 2), {"", ""}},
        {"a warc.gz cut in its fourth record", warcGz.substr(0, fourth + 2000),
         {kSep + "file:///r4", "", ""}},
        {"an xz cut at a tenth", xz.substr(0, xz.size() / 10), {""}},
        {"a tar.xz cut in half", tarXz.substr(0, tarXz.size() / 2), {"", ""}},
    };
    for (const Damage& d : damages) {
        const std::string decoded = decodable(d.bytes);
        ASSERT_GT(decoded.size(), std::size_t{30000}) << d.name;
        const Strings before = AddressesIn(decoded);
        const std::string after = "after@x.example";
        struct Way {
            const char* name;
            std::string bytes;
            bool seekable;
            std::string shownAs;
        };
        const Way ways[] = {
            {"a file", d.bytes, true, "f"},
            {"a pipe", d.bytes, false, "f"},
            {"a tar's member", MakeArchive("ustar", "", {{"x.gz", d.bytes}, {"after.txt", after}}), false,
             "f" + kSep + "x.gz"},
            {"a zip's member", MakeArchive("zip", "", {{"x.gz", d.bytes}, {"after.txt", after}}), false,
             "f" + kSep + "x.gz"},
        };
        for (const Way& way : ways) {
            const std::string row = std::string(d.name) + ", " + way.name;
            const CollectingSink sink = readFrom(way.bytes, way.seekable);
            Strings expected = before;
            if (way.shownAs != "f") {
                expected.push_back(after);
                std::sort(expected.begin(), expected.end());
            }
            EXPECT_TRUE(sink.addresses() == expected) << row;
            Strings incomplete;
            for (const std::string& below : d.incomplete) incomplete.push_back(way.shownAs + below);
            EXPECT_EQ(sink.incomplete, incomplete) << row;
        }
    }
}

// A gzip member whose data, CRC or length does not match its trailer names
// its stream, in every member of a stream and wherever the stream is, and
// so does damage to an xz stream; what decoded before the fault is kept.
TEST(ArchiveDamage, ACompressedStreamThatDoesNotMatchItsChecksIsNamed) {
    const std::string text = addressLines("crc", 20000);
    const auto flipped = [](std::string bytes, std::size_t at) {
        bytes[at] ^= 0x10;
        return bytes;
    };
    const std::string gzip = Compress("gzip", text);
    const std::string stored = MakeArchive("raw", "gzip", {{"data", text}}, "gzip:compression-level=0");
    const std::string one = Compress("gzip", addressLines("one", 500));
    const std::string two = Compress("gzip", addressLines("two", 500));
    const std::string three = Compress("gzip", addressLines("three", 500));
    const std::string tarGz = MakeArchive("ustar", "gzip", {{"a.txt", text}});
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"a byte changed in the middle", flipped(gzip, gzip.size() / 2)},
        {"a stored byte changed in the middle", flipped(stored, stored.size() / 2)},
        {"the CRC of the last of three members", one + two + flipped(three, three.size() - 8)},
        {"the length of the first of three members", flipped(one, one.size() - 4) + two + three},
        {"the CRC of a tar.gz", flipped(tarGz, tarGz.size() - 8)},
        {"a byte changed in the middle of an xz", flipped(Compress("xz", text), Compress("xz", text).size() / 2)},
        {"the CRC of a web archive's second record",
         Compress("gzip", warcRecord(1, addressLines("w1-", 2000))) +
             [&] {
                 const std::string second = Compress("gzip", warcRecord(2, addressLines("w2-", 2000)));
                 return flipped(second, second.size() - 8);
             }()},
    };
    for (const Case& c : cases) {
        const CollectingSink sink = readContent(c.bytes);
        EXPECT_EQ(sink.incomplete, Strings{"f"}) << c.name;
        EXPECT_TRUE(sink.addresses() == AddressesIn(decodable(c.bytes))) << c.name;
    }
    // Inside another archive, the member is named.
    const std::string tar =
        MakeArchive("ustar", "", {{"x.gz", flipped(gzip, gzip.size() - 8)}, {"y.txt", "y@x.example"}});
    const CollectingSink nested = readContent(tar);
    EXPECT_EQ(nested.incomplete, Strings{"f" + kSep + "x.gz"});
    Strings all = AddressesIn(text);
    all.push_back("y@x.example");
    std::sort(all.begin(), all.end());
    EXPECT_TRUE(nested.addresses() == all);
}

// A member that reaches its limit (with everything inside it) ends alone:
// the members after it are read. What a nested bomb's members decode counts
// towards the member that holds them, so it ends there too, and names only
// the containers it ended.
TEST(ArchiveLimits, AMemberThatReachesItsLimitEndsAlone) {
    ContentLimits limits;
    limits.containerFloorBytes = 1 << 20;
    limits.containerRatio = 10;
    const std::string zeros(std::size_t{8} << 20, '\0');
    const ArchiveMember inafter{"inafter.txt", "inafter@x.example"};
    const std::string bomb = MakeArchive("zip", "", {{"zeros", zeros + "bomb@x.example"}});
    std::vector<ArchiveMember> level1;
    for (int i = 0; i < 8; ++i) level1.push_back({"book" + std::to_string(i) + ".zip", bomb});
    const std::string books = MakeArchive("zip", "", level1);
    std::vector<ArchiveMember> level2;
    for (int i = 0; i < 8; ++i) level2.push_back({"lib" + std::to_string(i) + ".zip", books});
    const std::string library = MakeArchive("zip", "", level2);
    // Passing over the rest of a compressed tar's member decodes it: that
    // counts too.
    const std::uint64_t few = std::uint64_t{3} << 20;
    struct Case {
        const char* name;
        std::string bytes;
        Strings incomplete;
        std::uint64_t mostDecoded;
    };
    const Case cases[] = {
        {"a bomb member", MakeArchive("zip", "", {{"zeros", zeros}, inafter}), {"f"}, few},
        {"a bomb member of a tar.gz", MakeArchive("ustar", "gzip", {{"zeros", zeros}, inafter}), {"f"},
         zeros.size() + few},
        {"a bomb member of a tar.bz2", MakeArchive("ustar", "bzip2", {{"zeros", zeros}, inafter}), {"f"},
         zeros.size() + few},
        {"a nested bomb", MakeArchive("zip", "", {{"bomb.zip", bomb}, inafter}), {"f" + kSep + "bomb.zip"}, few},
        {"a bomb nested three deep", MakeArchive("zip", "", {{"42.zip", library}, inafter}),
         {"f" + kSep + "42.zip" + kSep + "lib0.zip" + kSep + "book0.zip",
          "f" + kSep + "42.zip" + kSep + "lib0.zip", "f" + kSep + "42.zip"},
         few},
    };
    for (const Case& c : cases) {
        CollectingSink sink;
        MemorySource memory(c.bytes);
        PeekableSource source(memory);
        ReadContext context{sink, limits, true, ReadContent};
        ReadContent("f", source, context, 0);
        EXPECT_EQ(sink.addresses(), Strings{"inafter@x.example"}) << c.name;
        EXPECT_EQ(sink.incomplete, c.incomplete) << c.name;
        EXPECT_LE(context.decodedBytes, c.mostDecoded) << c.name;
    }
}

// An ar archive's symbol index and table of long names are read by the
// archive reader, never shown as members.
TEST(ArchiveMembers, AnArArchivesTablesAreNoMembers) {
    const std::string index = std::string("\0\0\0\1\0\0\0\x44", 8) + "sym@x.example";
    struct Case {
        const char* name;
        std::vector<ArchiveMember> members;
    };
    const Case cases[] = {
        {"GNU: a symbol index and long names",
         {{"/", index}, {"//", "a-long-object-name.o/\n"}, {"a.o", "obj.a@x.example"}}},
        {"GNU, 64-bit: a symbol index", {{"/SYM64/", index}, {"a.o", "obj.a@x.example"}}},
        {"BSD: a symbol index", {{"__.SYMDEF", index}, {"a.o", "obj.a@x.example"}}},
    };
    for (const Case& c : cases) {
        const CollectingSink sink = readContent(arArchive(c.members));
        EXPECT_EQ(sink.members, Strings{"f" + kSep + "a.o"}) << c.name;
        EXPECT_EQ(sink.addresses(), Strings{"obj.a@x.example"}) << c.name;
        EXPECT_EQ(sink.incomplete, Strings{}) << c.name;
    }
}
