/*
 * Tests for LoadFileBytes, which reads a named file whole into a TMyByteArray, and for
 * NarrowUtf16Text, which rewrites loaded UTF-16 bytes in place. A load either fills the array and
 * returns true, returns false for a file that exists but cannot be opened, or throws Failure for a
 * name that denotes no file. A progress callback can also cut the read short.
 */
#include "Failure.h"
#include "FileLoader.h"
#include "TestFiles.h"
#include "Utf16Narrowing.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Expects the load to succeed and returns the loaded bytes as a string for comparison.
std::string loaded(const std::string& path) {
    TMyByteArray content;
    EXPECT_TRUE(LoadFileBytes(path, content));
    return std::string(reinterpret_cast<const char*>(content.data()), content.size());
}

// Returns the message of the Failure a load throws, or "no failure" when it returns normally.
std::string loaderFailure(const std::string& name) {
    TMyByteArray content;
    try {
        LoadFileBytes(name, content);
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "no failure";
}

}  // namespace

TEST(FileLoader, DeliversEveryByteUnchanged) {
    TempFolder folder;
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    // NUL, CR, LF and 0xFF follow the full range again, so those bytes must also survive in the
    // middle of the data.
    bytes += std::string("\0\r\n\xFF", 4);
    WriteBytes(folder / "all.bin", bytes);
    WriteBytes(folder / "empty", "");
    EXPECT_EQ(loaded(folder / "all.bin"), bytes);
    EXPECT_EQ(loaded(folder / "empty"), "");
}

TEST(FileLoader, ReadsALargeFileInBlocksAndStopsWhenAsked) {
    TempFolder folder;
    // 40 << 20 is 41,943,040 bytes, with a 'z' last so the end of the final block is checked.
    std::string bytes(40u << 20, 'x');
    bytes.back() = 'z';
    WriteBytes(folder / "large", bytes);

    std::vector<std::uint64_t> calls;
    TMyByteArray content;
    ASSERT_TRUE(LoadFileBytes(folder / "large", content, [&](std::uint64_t read) {
        calls.push_back(read);
        return true;
    }));
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end()));
    // The callback receives the bytes read so far, in ascending order, and its last report is
    // still below the full size.
    EXPECT_LT(calls.back(), bytes.size());
    ASSERT_EQ(content.size(), bytes.size());
    EXPECT_EQ(content.data()[content.size() - 1], 'z');

    // Told to stop at the first call: what was read by then, no more.
    ASSERT_TRUE(LoadFileBytes(folder / "large", content, [](std::uint64_t) { return false; }));
    // Stopping still returns true, and the array holds exactly as many bytes as the first report
    // gave.
    EXPECT_EQ(content.size(), calls.front());
}

TEST(FileLoader, NamesThatDoNotDenoteAFileFail) {
    TempFolder folder;
    // A one-character name fails even when such a file exists.
    for (const std::string name : {"x", "\xC3\xA9"}) {
        // These files are written in the working folder rather than the temporary one and removed
        // right after, so the bare name is what gets looked up.
        WriteBytes(name, "a@b");
        const std::string oneCharacter = loaderFailure(name);
        ::unlink(name.c_str());
        EXPECT_EQ(oneCharacter, "File \"" + name + "\" does not exists.");
    }
    WriteBytes("ab", "a@b");
    const bool twoCharacters = FileExistsNotDir("ab");
    ::unlink("ab");
    EXPECT_TRUE(twoCharacters);
    EXPECT_EQ(loaderFailure(folder.path()), "File \"" + folder.path() + "\" does not exists.");
    EXPECT_EQ(loaderFailure(folder / "missing.txt"),
              "File \"" + (folder / "missing.txt") + "\" does not exists.");
    EXPECT_EQ(loaderFailure(""), "File \"\" does not exists.");
}

TEST(FileLoader, AFileThatCannotBeOpenedIsReportedAsUnreadable) {
    TempFolder folder;
    MakeSocketFile(folder / "socket");
    TMyByteArray content;
    // A socket passes the existence check but cannot be opened, so the load returns false instead
    // of throwing and leaves the array empty.
    EXPECT_TRUE(FileExistsNotDir(folder / "socket"));
    EXPECT_FALSE(LoadFileBytes(folder / "socket", content));
    EXPECT_TRUE(content.empty());
}

TEST(Utf16Narrowing, ReadsUtf16TextAsAsciiAndLeavesOtherBytesAlone) {
    const struct {
        const char* name;
        std::string bytes;
        bool narrowed;
        std::string expected;
    } cases[] = {
        {"little endian", std::string("\xFF\xFE" "a\0@\0b\0", 8), true, "\x80" "a@b"},
        {"big endian", std::string("\xFE\xFF\0a\0@\0b", 8), true, "\x80" "a@b"},
        {"non-ASCII unit is no class character", std::string("\xFF\xFE" "a\0\xE9\0@\0\x41\x30", 10), true,
         "\x80" "a\x80@\x80"},
        {"odd trailing byte is dropped", std::string("\xFF\xFE" "a\0b", 5), true, "\x80" "a"},
        {"NUL bytes without a mark stay", std::string("a\0@\0b\0", 6), false, std::string("a\0@\0b\0", 6)},
        {"one byte", "\xFF", false, "\xFF"},
    };
    // The mark decides the byte order; the output starts with 0x80 in place of the mark, keeps
    // each ASCII unit as one byte and turns other units into 0x80. A trailing odd byte is dropped,
    // and without a mark, or with a single byte, nothing changes and false is returned.
    for (const auto& c : cases) {
        TempFolder folder;
        WriteBytes(folder / "f", c.bytes);
        TMyByteArray content;
        ASSERT_TRUE(LoadFileBytes(folder / "f", content));
        EXPECT_EQ(NarrowUtf16Text(content), c.narrowed) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(content.data()), content.size()), c.expected)
            << c.name;
    }
}
