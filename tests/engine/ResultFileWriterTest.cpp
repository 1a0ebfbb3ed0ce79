#include "Failure.h"
#include "ResultFileWriter.h"
#include "TestFiles.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace {

using Entries = std::vector<std::string_view>;

std::string writeFailure(const std::string& name, const Entries& entries) {
    try {
        WriteResultFile(name, entries);
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "no failure";
}

// Writes in a child process whose file-size limit is `limit` bytes, so the
// write fails the way a full disk makes it fail. Returns the child's message.
std::string writeFailureUnderSizeLimit(const std::string& name, const Entries& entries, rlim_t limit) {
    int channel[2];
    if (::pipe(channel) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit fileSize{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        const std::string message = writeFailure(name, entries);
        static_cast<void>(::write(channel[1], message.data(), message.size()));
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string message;
    char buffer[256];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        message.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return message;
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

}  // namespace

TEST(ResultFileWriter, WritesEachEntryFollowedByCrLf) {
    TempFolder folder;
    WriteResultFile(folder / "out.txt", {"a@y", "B@x"});
    EXPECT_EQ(ReadBytes(folder / "out.txt"), "a@y\r\nB@x\r\n");
    // No temporary file is left beside it.
    EXPECT_EQ(ListFolder(folder.path()), "out.txt\n");
}

TEST(ResultFileWriter, ReplacesAnExistingFileKeepingItsPermissions) {
    TempFolder folder;
    WriteBytes(folder / "out.txt", "old content that is longer\r\n");
    ::chmod((folder / "out.txt").c_str(), 0640);
    WriteResultFile(folder / "out.txt", {"new@x"});
    EXPECT_EQ(ReadBytes(folder / "out.txt"), "new@x\r\n");
    EXPECT_EQ(modeOf(folder / "out.txt"), 0640u);
}

TEST(ResultFileWriter, NewFileGetsTheUsualPermissions) {
    TempFolder folder;
    const mode_t old = ::umask(022);
    WriteResultFile(folder / "out.txt", {"a@b"});
    ::umask(old);
    EXPECT_EQ(modeOf(folder / "out.txt"), 0644u);
}

TEST(ResultFileWriter, ASymbolicLinkWritesToItsTarget) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "real");
    WriteBytes(folder / "real/target.txt", "old\r\n");
    std::filesystem::create_symlink("real/target.txt", folder / "link.txt");
    WriteResultFile(folder / "link.txt", {"a@b"});
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.txt"));
    EXPECT_EQ(ReadBytes(folder / "real/target.txt"), "a@b\r\n");
    EXPECT_EQ(ListFolder(folder / "real"), "target.txt\n");
}

TEST(ResultFileWriter, ReportsAFileThatCannotBeCreated) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "sub");
    const std::string relative =
        std::filesystem::relative(folder / "sub/../nowhere/out.txt").string();
    const struct {
        const char* name;
        std::string resultName;
        std::string expected;
    } cases[] = {
        {"missing folder", folder / "nowhere/out.txt",
         "Cannot create file \"" + (folder / "nowhere/out.txt") + "\". No such file or directory"},
        {"relative name shown in full", relative,
         "Cannot create file \"" + (folder / "nowhere/out.txt") + "\". No such file or directory"},
        {"a folder", folder / "sub",
         "Cannot create file \"" + (folder / "sub") + "\". Is a directory"},
    };
    for (const auto& c : cases) EXPECT_EQ(writeFailure(c.resultName, {"a@b"}), c.expected) << c.name;
}

TEST(ResultFileWriter, AFailedWriteLeavesTheOldFileAsItWas) {
    TempFolder folder;
    WriteBytes(folder / "out.txt", "precious\r\n");
    const std::string longAddress(4096, 'a');
    EXPECT_EQ(writeFailureUnderSizeLimit(folder / "out.txt", {longAddress, "b@c"}, 1000),
              "Stream write error");
    EXPECT_EQ(ReadBytes(folder / "out.txt"), "precious\r\n");
    EXPECT_EQ(ListFolder(folder.path()), "out.txt\n");
}
