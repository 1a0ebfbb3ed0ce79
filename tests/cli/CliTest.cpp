#include "TestFiles.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs vantrel-cli with `arguments`, its output captured in files of `folder`,
// under a limit on the size of the files it writes. A program killed by a
// signal gets status -1.
CliResult runCli(const TempFolder& folder, const std::vector<std::string>& arguments,
                 rlim_t fileSizeLimit = RLIM_INFINITY) {
    const std::string outPath = folder / ".stdout";
    const std::string errPath = folder / ".stderr";
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(VANTREL_CLI)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::setenv("LC_ALL", "en_US.UTF-8", 1);
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit fileSize{fileSizeLimit, fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        ::execv(VANTREL_CLI, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    CliResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadBytes(outPath);
    result.err = ReadBytes(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return result;
}

}  // namespace

TEST(VantrelCli, ExitStatusSaysHowItEnded) {
    TempFolder folder;
    WriteBytes(folder / "in.txt", "Mail: b@x, abuse@x, A@y");
    WriteBytes(folder / "none.txt", "nothing to see");
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {"success", {"-o", folder / "out.txt", folder / "in.txt"}, 0},
        {"nothing found", {"-o", folder / "out2.txt", folder / "none.txt"}, 0},
        {"missing file", {"-o", folder / "out3.txt", folder / "missing.txt"}, 1},
        {"uncreatable result", {"-o", folder / "no/out.txt", folder / "in.txt"}, 1},
        {"no arguments", {}, 2},
        {"no result file", {folder / "in.txt"}, 2},
        {"no input file", {"-o", folder / "out.txt"}, 2},
        {"unknown option", {"--frobnicate", "-o", folder / "out.txt", folder / "in.txt"}, 2},
        {"option without its value", {folder / "in.txt", "-o"}, 2},
        {"fragments and no fragments", {"-x", "a", "--no-exclude", "-o", folder / "o", folder / "in.txt"}, 2},
        {"help", {"--help"}, 0},
        {"version", {"--version"}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(runCli(folder, c.arguments).status, c.status) << c.name;
}

TEST(VantrelCli, WritesTheResultFileAndTellsTheSummary) {
    TempFolder folder;
    WriteBytes(folder / "in.txt", "Mail: b@x, abuse@x, A@y, B@X");
    const CliResult result = runCli(folder, {"-o", folder / "out.txt", folder / "in.txt"});
    EXPECT_EQ(result.err, "2 emails were saved in\n" + (folder / "out.txt") + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ReadBytes(folder / "out.txt"), "A@y\r\nb@x\r\n");
}

TEST(VantrelCli, FragmentsReplaceTheDefaultsOrGoAway) {
    TempFolder folder;
    WriteBytes(folder / "in.txt", "abuse@x spam@x info@x.gov keep@x");
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::string stdoutBytes;
    } cases[] = {
        {"defaults", {}, "keep@x\r\n"},
        {"one fragment", {"-x", "KEEP"}, "abuse@x\r\ninfo@x.gov\r\nspam@x\r\n"},
        {"repeated fragments", {"-x", "keep", "--exclude=spam"}, "abuse@x\r\ninfo@x.gov\r\n"},
        {"no fragments", {"--no-exclude"}, "abuse@x\r\ninfo@x.gov\r\nkeep@x\r\nspam@x\r\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-o", "-", folder / "in.txt"});
        const CliResult result = runCli(folder, arguments);
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(result.out, c.stdoutBytes) << c.name;
    }
}

TEST(VantrelCli, ShowsFailuresAsTheWindowDoes) {
    TempFolder folder;
    WriteBytes(folder / "in.txt", "a@b");
    WriteBytes(folder / "out.txt", "old\r\n");
    const CliResult missing = runCli(folder, {"-o", folder / "out.txt", folder / "in.txt", folder / "gone.txt"});
    EXPECT_EQ(missing.err, "File \"" + (folder / "gone.txt") + "\" does not exists.\n");
    EXPECT_EQ(ReadBytes(folder / "out.txt"), "old\r\n");

    const CliResult uncreatable = runCli(folder, {"-o", folder / "no/out.txt", folder / "in.txt"});
    EXPECT_EQ(uncreatable.err,
              "Cannot create file \"" + (folder / "no/out.txt") + "\". No such file or directory.\n");

    const CliResult nothing = runCli(folder, {"-x", "a@b", "-o", folder / "out.txt", folder / "in.txt"});
    EXPECT_EQ(nothing.err, "");
    EXPECT_EQ(ReadBytes(folder / "out.txt"), "old\r\n");
}

// Past a file-size limit the write fails like any other (the kernel's signal
// for it would end the program without a word).
TEST(VantrelCli, AFileSizeLimitIsAWriteError) {
    TempFolder folder;
    std::string text;
    for (int i = 0; i < 300; ++i) text += "user" + std::to_string(i) + "@example.org\n";
    WriteBytes(folder / "in.txt", text);
    WriteBytes(folder / "out.txt", "old\r\n");
    const CliResult result = runCli(folder, {"-o", folder / "out.txt", folder / "in.txt"}, 2000);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Stream write error.\n");
    EXPECT_EQ(ReadBytes(folder / "out.txt"), "old\r\n");
    EXPECT_EQ(ListFolder(folder.path()), "in.txt\nout.txt\n");
}
