#include "base/Failure.h"
#include "io/FileSource.h"
#include "SourceBytes.h"
#include "TestFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

std::string openFailure(const std::string& name) {
    try {
        FileSource source(name);
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "no failure";
}

}  // namespace

TEST(FileSource, DeliversEveryByteUnchanged) {
    TempFolder folder;
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    bytes += std::string("\0\r\n\xFF", 4);
    const std::string large(3u << 20, 'x');
    const struct {
        const char* name;
        std::string bytes;
        std::size_t block;
    } cases[] = {
        {"every byte value", bytes, 7},
        {"empty", "", 4096},
        {"larger than a block", large + "z", 1u << 20},
    };
    for (const auto& c : cases) {
        WriteBytes(folder / "f", c.bytes);
        FileSource source(folder / "f");
        EXPECT_EQ(ReadAllOf(source, c.block), c.bytes) << c.name;
        EXPECT_TRUE(source.complete()) << c.name;
        EXPECT_EQ(source.bytesRead(), c.bytes.size()) << c.name;
    }
}

TEST(FileSource, NamesThatDoNotDenoteAFileFail) {
    TempFolder folder;
    const ScopedWorkingFolder inFolder(folder.path());
    // A name is as long as its full path, so a one-character name in the
    // working folder is found; a name that is not UTF-8 is counted in bytes
    // and still found; the empty name is never looked up.
    const struct {
        const char* name;
        std::string file;
        bool exists;
    } cases[] = {
        {"one ASCII character", "x", true},
        {"one two-byte character", "\xC3\xA9", true},
        {"two characters", "ab", true},
        {"Latin-1 name, not UTF-8", "caf\xE9.txt", true},
        {"one byte that is not UTF-8", "\xE9", true},
        {"a lone lead byte and a letter", "\xE9x", true},
    };
    for (const auto& c : cases) {
        WriteBytes(c.file, "a@b");
        EXPECT_EQ(FileExistsNotDir(c.file), c.exists) << c.name;
        EXPECT_EQ(openFailure(c.file), c.exists ? "no failure" : "File \"" + c.file + "\" does not exists.")
            << c.name;
        ::unlink(c.file.c_str());
    }
    EXPECT_EQ(openFailure(folder.path()), "File \"" + folder.path() + "\" does not exists.");
    EXPECT_EQ(openFailure(folder / "missing.txt"), "File \"" + (folder / "missing.txt") + "\" does not exists.");
    EXPECT_EQ(openFailure(""), "File \"\" does not exists.");
}

TEST(FileSource, AFileThatCannotBeOpenedIsNotOpened) {
    TempFolder folder;
    MakeSocketFile(folder / "socket");
    FileSource source(folder / "socket");
    EXPECT_FALSE(source.opened());
    EXPECT_EQ(ReadAllOf(source), "");
}

// A pipe states no size: it is read to its end all the same.
TEST(FileSource, ReadsPipesToTheirEnd) {
    TempFolder folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string bytes(300000, 'p');
    {
        // No writer yet: the open must not wait for one; the read then ends.
        FileSource lonely(fifo);
        EXPECT_TRUE(lonely.opened());
        EXPECT_EQ(ReadAllOf(lonely), "");
    }
    const FedPipe pipe(bytes);
    FileSource piped(pipe.path());
    EXPECT_EQ(ReadAllOf(piped), bytes);
    EXPECT_TRUE(piped.complete());
}

// A plain file and bytes in memory can be read at any offset, whatever was
// read in order before; a pipe cannot.
TEST(FileSource, APlainFileIsReadAtAnyOffsetAndAPipeIsNot) {
    TempFolder folder;
    const std::string bytes = "0123456789abcdef";
    WriteBytes(folder / "plain", bytes);
    FileSource plain(folder / "plain");
    FedPipe fed(bytes);
    FileSource pipe(fed.path());
    MemorySource memory(bytes);
    PeekableSource peeked(memory);
    ASSERT_EQ(peeked.peek(4), "0123");
    struct Case {
        const char* name;
        ByteSource& source;
        bool random;
    };
    Case cases[] = {{"plain file", plain, true}, {"pipe", pipe, false}, {"memory, peeked", peeked, true}};
    for (Case& c : cases) {
        std::uint8_t first[3];
        ASSERT_EQ(c.source.read(first, sizeof first), 3u) << c.name;
        if (!c.random) {
            EXPECT_EQ(c.source.randomAccessSize(), std::nullopt) << c.name;
            continue;
        }
        EXPECT_EQ(c.source.randomAccessSize(), std::optional<std::uint64_t>(bytes.size())) << c.name;
        std::string at(8, '\0');
        auto* buffer = reinterpret_cast<std::uint8_t*>(at.data());
        EXPECT_EQ(c.source.readAt(10, buffer, 8), 6u) << c.name;
        EXPECT_EQ(at.substr(0, 6), "abcdef") << c.name;
        EXPECT_EQ(c.source.readAt(0, buffer, 2), 2u) << c.name;
        EXPECT_EQ(at.substr(0, 2), "01") << c.name;
        EXPECT_EQ(c.source.readAt(16, buffer, 8), 0u) << c.name;
        // The reading in order goes on where it was.
        EXPECT_EQ(ReadAllOf(c.source), "3456789abcdef") << c.name;
    }
}
