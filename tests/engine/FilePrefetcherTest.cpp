#include "io/FilePrefetcher.h"
#include "io/FileSource.h"
#include "SourceBytes.h"
#include "TestFiles.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// What was read ahead is given first, then the file goes on where that
// stopped: a file that grew after its size was taken is read to its end.
// Its bytes can also be had at any offset, also once a file held whole has
// let its descriptor go.
TEST(FileSource, PreloadedBytesComeFirstAndTheRestFollows) {
    TempFolder folder;
    const struct {
        const char* name;
        std::string bytes;
        std::size_t preload;
        std::size_t block;
    } cases[] = {
        {"the whole file and one more", "a@b.c d@e.f", 12, 4096},
        {"given in blocks smaller than the preload", "a@b.c d@e.f", 12, 3},
        {"grown since its size was taken", "a@b.c d@e.f and more@x.y", 12, 5},
        {"shrunk since", "a", 12, 4096},
        {"empty", "", 1, 4096},
    };
    for (const auto& c : cases) {
        WriteBytes(folder / "f", c.bytes);
        FileSource source(folder / "f");
        source.preload(c.preload);
        EXPECT_EQ(ReadAllOf(source, c.block), c.bytes) << c.name;
        EXPECT_TRUE(source.complete()) << c.name;
        EXPECT_EQ(source.bytesRead(), c.bytes.size()) << c.name;
        std::uint8_t some[4];
        const std::size_t got = source.readAt(1, some, sizeof some);
        const std::string expected = c.bytes.substr(std::min<std::size_t>(1, c.bytes.size()), 4);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(some), got), expected) << c.name;
        EXPECT_EQ(source.readAt(c.bytes.size(), some, sizeof some), 0u) << c.name;
    }
}

// Every file comes in order with its bytes, whatever the limits on what is
// read ahead (more files than one batch, files that fill the byte limit in
// a few), and a file gone before it was reached is said to be gone.
TEST(FilePrefetcher, GivesEveryFileInOrderAndSaysWhichAreGone) {
    TempFolder folder;
    const std::string big(5u << 20, 'x');
    const struct {
        const char* name;
        std::size_t files;
        std::size_t size;
    } cases[] = {
        {"more files than are read ahead at once", 700, 10},
        {"a few files that fill the bytes read ahead", 9, big.size()},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        std::vector<std::string> contents;
        for (std::size_t i = 0; i < c.files; ++i) {
            std::string bytes = std::to_string(i) + "@x.k";
            bytes.resize(std::max(bytes.size(), c.size), ' ');
            names.push_back(folder / ("f" + std::to_string(i)));
            contents.push_back(bytes);
            WriteBytes(names.back(), bytes);
        }
        const std::size_t gone = c.files - 2;
        ASSERT_EQ(::unlink(names[gone].c_str()), 0);
        std::vector<std::size_t> preload(c.files, c.size + 1);
        FilePrefetcher prefetcher(names, std::vector<bool>(c.files, true), preload);
        for (std::size_t i = 0; i < c.files; ++i) {
            FilePrefetcher::Taken taken = prefetcher.take(i);
            ASSERT_TRUE(taken.prefetched) << c.name << " " << i;
            if (i == gone) {
                EXPECT_EQ(taken.file, nullptr) << c.name;
                continue;
            }
            ASSERT_NE(taken.file, nullptr) << c.name << " " << i;
            EXPECT_EQ(ReadAllOf(*taken.file), contents[i]) << c.name << " " << i;
        }
    }
}

// A file the run reads itself (a big one, a pipe) may take hours: nothing
// after it is opened before the run asks for the next, so a file removed
// meanwhile is gone, as it would be without reading ahead.
TEST(FilePrefetcher, OpensNothingPastAFileTheRunReadsItself) {
    TempFolder folder;
    const std::vector<std::string> names{folder / "a", folder / "long", folder / "later", folder / "last"};
    for (const std::string& name : names) WriteBytes(name, "x@y.z");
    FilePrefetcher prefetcher(names, {true, false, true, true}, {6, 0, 6, 6});
    EXPECT_NE(prefetcher.take(0).file, nullptr);
    EXPECT_FALSE(prefetcher.take(1).prefetched);
    ASSERT_EQ(::unlink(names[2].c_str()), 0);
    FilePrefetcher::Taken later = prefetcher.take(2);
    EXPECT_TRUE(later.prefetched);
    EXPECT_EQ(later.file, nullptr);
    FilePrefetcher::Taken last = prefetcher.take(3);
    ASSERT_NE(last.file, nullptr);
    EXPECT_EQ(ReadAllOf(*last.file), "x@y.z");
}
