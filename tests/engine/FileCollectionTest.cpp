/*
 * Tests for CollectFiles and ExpandFolders, which turn the names given to a run into a flat list
 * of full file paths. Named files and missing names keep their place in argument order, while each
 * folder is replaced by the regular files beneath it, sorted path by path. ExpandFolders also
 * reports its running count of found files through a callback.
 */
#include "run/FileCollection.h"
#include "TestFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(FileCollection, FoldersStandForTheirRegularFilesInPathOrder) {
    TempFolder outside;
    WriteBytes(outside / "secret.txt", "x@y");
    TempFolder folder;
    const std::string root = folder / "drop";
    fs::create_directories(root + "/b/deep");
    fs::create_directories(root + "/a");
    WriteBytes(root + "/z.txt", "");
    WriteBytes(root + "/b/deep/2.csv", "");
    WriteBytes(root + "/b/1.txt", "");
    WriteBytes(root + "/a/x.txt", "");
    WriteBytes(root + "/B.txt", "");
    // Bytes below '/' in a name: the folder "a" still comes first.
    WriteBytes(root + "/a.txt", "");
    WriteBytes(root + "/a-b.txt", "");
    WriteBytes(root + "/a b.txt", "");
    // Symlinks that lead outside the folder, to a file or a folder, are absent from the expected
    // list, as are both folder links; the file link that stays inside is listed under its own
    // name.
    fs::create_symlink(outside / "secret.txt", root + "/out-link.txt");
    fs::create_symlink(outside.path(), root + "/out-folder");
    fs::create_symlink("z.txt", root + "/in-link.txt");
    fs::create_symlink("b", root + "/loop");
    WriteBytes(folder / "single.txt", "");

    // "B.txt" sorts before "a" because the comparison is by byte value and 'B' is below 'a'; the
    // missing name stays last, where it was given.
    const std::vector<std::string> expected{
        folder / "single.txt",      root + "/B.txt",      root + "/a/x.txt",
        root + "/a b.txt",          root + "/a-b.txt",    root + "/a.txt",
        root + "/b/1.txt",          root + "/b/deep/2.csv", root + "/in-link.txt",
        root + "/z.txt",            folder / "missing.txt",
    };
    EXPECT_EQ(CollectFiles({folder / "single.txt", root, folder / "missing.txt"}), expected);
}

TEST(FileCollection, RelativeNamesBecomeFullPaths) {
    const std::string cwd = fs::current_path().string();
    // The ".." segment is resolved against the working folder, and the empty name yields nothing.
    EXPECT_EQ(CollectFiles({"some/../name.txt", ""}), std::vector<std::string>{cwd + "/name.txt"});
}

TEST(FileCollection, ListingTellsHowManyFilesWereFound) {
    TempFolder folder;
    ::mkdir((folder / "tree").c_str(), 0700);
    ::mkdir((folder / "tree/sub").c_str(), 0700);
    for (int i = 0; i < 1500; ++i) WriteBytes(folder / ("tree/" + std::to_string(i)), "");
    for (int i = 0; i < 600; ++i) WriteBytes(folder / ("tree/sub/" + std::to_string(i)), "");
    std::vector<std::size_t> heard;
    const std::vector<std::string> files =
        ExpandFolders({folder / "tree", folder / "missing.txt"}, [&](std::size_t found) { heard.push_back(found); });
    EXPECT_EQ(files.size(), 2101U);
    EXPECT_EQ(files.back(), folder / "missing.txt");
    // The 2100 files are reported as the count reaches 1024 and 2048; the final count gets no
    // report of its own.
    EXPECT_EQ(heard, (std::vector<std::size_t>{1024, 2048}));
}
