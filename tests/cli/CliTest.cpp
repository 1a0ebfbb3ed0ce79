#include "TestFiles.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <string>
#include <vector>

namespace {

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Starts vantrel-cli with `arguments` and `input` on its standard input, its
// output captured in files of `folder`, under a limit on the size of the
// files it writes, in `workingFolder` when one is given.
pid_t startCli(const TempFolder& folder, const std::vector<std::string>& arguments, const std::string& input = "",
               rlim_t fileSizeLimit = RLIM_INFINITY, const std::string& workingFolder = "") {
    const std::string inPath = folder / ".stdin";
    const std::string outPath = folder / ".stdout";
    const std::string errPath = folder / ".stderr";
    WriteBytes(inPath, input);
    const pid_t child = ::fork();
    if (child == 0) {
        const int in = ::open(inPath.c_str(), O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(VANTREL_CLI)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::setenv("LC_ALL", "en_US.UTF-8", 1);
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit fileSize{fileSizeLimit, fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        if (!workingFolder.empty() && ::chdir(workingFolder.c_str()) != 0) ::_exit(126);
        ::execv(VANTREL_CLI, argv.data());
        ::_exit(127);
    }
    return child;
}

// Waits for the vantrel-cli started in `folder`. A program killed by a
// signal gets status -1.
CliResult finishCli(const TempFolder& folder, pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    CliResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadBytes(folder / ".stdout");
    result.err = ReadBytes(folder / ".stderr");
    for (const char* name : {".stdin", ".stdout", ".stderr"}) ::unlink((folder / name).c_str());
    return result;
}

// Runs vantrel-cli as startCli starts it, to its end.
CliResult runCli(const TempFolder& folder, const std::vector<std::string>& arguments,
                 const std::string& input = "", rlim_t fileSizeLimit = RLIM_INFINITY,
                 const std::string& workingFolder = "") {
    return finishCli(folder, startCli(folder, arguments, input, fileSizeLimit, workingFolder));
}

// Bytes that hardly compress, without an '@'.
std::string noise(std::size_t size) {
    std::string text;
    std::uint32_t seed = 12;
    while (text.size() < size) {
        seed = seed * 1664525u + 1013904223u;
        text += static_cast<char>(seed % 11 == 0 ? ' ' : 'a' + (seed >> 24) % 26);
    }
    return text;
}

// Runs vantrel-cli with its standard error on a terminal; returns what the
// terminal showed.
std::string runCliOnTerminal(const std::vector<std::string>& arguments) {
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        std::vector<char*> argv{const_cast<char*>(VANTREL_CLI)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::setenv("LC_ALL", "en_US.UTF-8", 1);
        ::execv(VANTREL_CLI, argv.data());
        ::_exit(127);
    }
    std::string shown;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got > 0) {
            shown.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;  // EIO once the child has gone
        }
    }
    ::waitpid(child, nullptr, 0);
    ::close(terminal);
    return shown;
}

}  // namespace

TEST(VantrelCli, ExitStatusSaysHowItEnded) {
    TempFolder folder;
    WriteBytes(folder / "in.txt", "Mail: b@x, abuse@x, A@y");
    WriteBytes(folder / "none.txt", "nothing to see");
    MakeSocketFile(folder / "sock");
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {"success", {"-o", folder / "out.txt", folder / "in.txt"}, 0},
        {"nothing found", {"-o", folder / "out2.txt", folder / "none.txt"}, 0},
        {"missing file", {"-o", folder / "out3.txt", folder / "missing.txt"}, 1},
        {"uncreatable result", {"-o", folder / "no/out.txt", folder / "in.txt"}, 1},
        {"a file skipped", {"-o", folder / "out4.txt", folder / "sock", folder / "in.txt"}, 3},
        {"only a file skipped", {"-o", folder / "out5.txt", folder / "sock"}, 3},
        {"missing list of files", {"--files-from", folder / "nolist", "-o", folder / "out6.txt"}, 1},
        {"standard input twice", {"--files-from", "-", "-o", folder / "o", "-"}, 2},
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

// 3 says exactly what --help says: some file could not be read, or not in
// full; the summary names it and what was found is written all the same.
TEST(VantrelCli, ExitStatusThreeMeansSomeFileWasNotReadInFull) {
    TempFolder folder;
    WriteBytes(folder / "in.txt", "a@b");
    MakeSocketFile(folder / "sock");
    const std::string packed = noise(300000) + " last@x.example";
    gzFile out = gzopen((folder / "whole.gz").c_str(), "wb9");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(gzwrite(out, packed.data(), static_cast<unsigned>(packed.size())), static_cast<int>(packed.size()));
    ASSERT_EQ(gzclose(out), Z_OK);
    const std::string gz = ReadBytes(folder / "whole.gz");
    WriteBytes(folder / "cut.gz", gz.substr(0, gz.size() * 3 / 5));
    const std::string result = folder / "out.txt";
    const std::string saved = "1 emails were saved in\n" + result + "\n";
    const struct {
        const char* name;
        std::vector<std::string> files;
        int status;
        std::string summary;
    } cases[] = {
        {"everything read", {folder / "in.txt"}, 0, saved},
        {"a file that cannot be opened", {folder / "sock", folder / "in.txt"}, 3,
         saved + "\n1 file could not be read and was skipped:\n" + (folder / "sock") + "\n"},
        {"a damaged archive", {folder / "cut.gz", folder / "in.txt"}, 3,
         saved + "\n1 file could not be read completely; what was read is included:\n" + (folder / "cut.gz") +
             "\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"-o", result};
        arguments.insert(arguments.end(), c.files.begin(), c.files.end());
        const CliResult run = runCli(folder, arguments);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.err, c.summary) << c.name;
        EXPECT_EQ(ReadBytes(result), "a@b\r\n") << c.name;
    }
    const std::string help = runCli(folder, {"--help"}).out;
    EXPECT_NE(help.find("3 when some file could not be read, or not in full (the\n"
                        "summary names them; what was found is written all the same)."),
              std::string::npos)
        << help;
}

// A file that goes away while the run reads the one before it is skipped and
// named, exit status 3; the run still writes what it found.
// True once process `pid` holds `file` open for reading only: the test's own
// descriptor, open for reading and writing, is in a child until its exec.
// A FIFO is compared by inode, as std::filesystem::equivalent refuses FIFOs.
// Whether the process `pid` holds `file` open for reading only. Its
// descriptors are looked at through fdinfo alone, which gives the flags and
// the inode in one read: a descriptor closed and its number taken again
// between two looks (as exec does to the close-on-exec ones) cannot mix one
// file's inode with another's flags.
static bool ReadsFrom(pid_t pid, const std::string& file) {
    struct stat wanted {};
    if (::stat(file.c_str(), &wanted) != 0) return false;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fdinfo", error)) {
        std::ifstream info(entry.path());
        std::string key;
        unsigned long long flags = 0;
        unsigned long long inode = 0;
        bool hasFlags = false;
        bool hasInode = false;
        while (info >> key) {
            if (key == "flags:") hasFlags = static_cast<bool>(info >> std::oct >> flags >> std::dec);
            if (key == "ino:") hasInode = static_cast<bool>(info >> inode);
        }
        if (!hasFlags || !hasInode || inode != wanted.st_ino || (flags & O_ACCMODE) != O_RDONLY) continue;
        // The inode number, and the device of the file the descriptor leads to.
        struct stat held {};
        const std::string link = proc + "/fd/" + entry.path().filename().string();
        if (::stat(link.c_str(), &held) == 0 && held.st_dev == wanted.st_dev && held.st_ino == wanted.st_ino) return true;
    }
    return false;
}

TEST(VantrelCli, AFileThatGoesAwayDuringTheRunIsSkipped) {
    TempFolder folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WriteBytes(folder / "gone.txt", "lost@x");
    // Held for writing from the start, so the run's read waits for the text:
    // a FIFO without a writer ends at once.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const pid_t child = startCli(folder, {"-o", folder / "out.txt", fifo, folder / "gone.txt"});
    // The run has checked every name once it opens the FIFO.
    while (!ReadsFrom(child, fifo) && ::waitpid(child, nullptr, WNOHANG) == 0) ::usleep(1000);
    ::unlink((folder / "gone.txt").c_str());
    const std::string text = "piped@x\n";
    EXPECT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(writer);
    const CliResult result = finishCli(folder, child);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, "1 emails were saved in\n" + (folder / "out.txt") +
                              "\n\n1 file could not be read and was skipped:\n" + (folder / "gone.txt") + "\n");
    EXPECT_EQ(ReadBytes(folder / "out.txt"), "piped@x\r\n");
}

// A relative name of one character is a file like any other.
TEST(VantrelCli, AOneCharacterNameIsAFile) {
    TempFolder folder;
    WriteBytes(folder / "x", "x@y");
    const CliResult found = runCli(folder, {"-o", "out", "x"}, "", RLIM_INFINITY, folder.path());
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(ReadBytes(folder / "out"), "x@y\r\n");
    const CliResult missing = runCli(folder, {"-o", "out", "x", "z"}, "", RLIM_INFINITY, folder.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "File \"z\" does not exists.\n");
}

// However many files are skipped, the summary names the first thousand.
TEST(VantrelCli, TheSummaryNamesAThousandFilesAtMost) {
    TempFolder folder;
    std::vector<std::string> arguments{"-o", folder / "out.txt"};
    std::string names;
    for (int i = 0; i < 1002; ++i) {
        const std::string name = folder / ("s" + std::to_string(i));
        MakeSocketFile(name);
        arguments.push_back(name);
        if (i < 1000) names += name + "\n";
    }
    const CliResult result = runCli(folder, arguments);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, "No emails were found; the result file was not changed.\n\n"
                          "1002 files could not be read and were skipped:\n" + names + "and 2 more\n");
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

// Files are optional in the usage: --files-from may name them all (see
// TakesNamesFromArgumentsListsFoldersAndStandardInput).
TEST(VantrelCli, HelpShowsFilesAsOptional) {
    TempFolder folder;
    const CliResult help = runCli(folder, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.substr(0, help.out.find("Pulls")),
              "Usage: vantrel-cli [OPTION]... -o RESULT [FILE]...\n"
              "  or:  vantrel-cli --merge -o RESULT [SHARD]...\n");
}

// A fragment with a character no address holds can never match: the run
// goes on, but standard error says so, once per such fragment, in order.
TEST(VantrelCli, WarnsOfAFragmentThatCanMatchNothing) {
    TempFolder folder;
    WriteBytes(folder / "in.txt", "keep@x spam@x info@x.gov");
    const auto warning = [](const std::string& fragment) {
        return "Warning: the fragment \"" + fragment + "\" holds a character no address can hold; it matches nothing.\n";
    };
    const std::string all = "info@x.gov\r\nkeep@x\r\nspam@x\r\n";
    const std::string savedAll = "3 emails were saved in\nstandard output\n";
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::string stdoutBytes;
        std::string stderrBytes;
    } cases[] = {
        {"a blank", {"-x", "spam x"}, all, warning("spam x") + savedAll},
        {"a list pasted with commas", {"-x", "spam,keep"}, all, warning("spam,keep") + savedAll},
        {"a byte above 0x7F", {"--exclude=sp\xC3\xA4m"}, all, warning("sp\xC3\xA4m") + savedAll},
        {"each such fragment, in order",
         {"-x", "a b", "-x", "keep", "-x", "c;d"},
         "info@x.gov\r\nspam@x\r\n",
         warning("a b") + warning("c;d") + "2 emails were saved in\nstandard output\n"},
        {"address characters only", {"-x", "[x]", "-x", "SPAM@"}, "info@x.gov\r\nkeep@x\r\n",
         "2 emails were saved in\nstandard output\n"},
        {"an empty fragment", {"-x", ""}, all, savedAll},
        {"the defaults", {}, "keep@x\r\n", "1 emails were saved in\nstandard output\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-o", "-", folder / "in.txt"});
        const CliResult result = runCli(folder, arguments);
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(result.out, c.stdoutBytes) << c.name;
        EXPECT_EQ(result.err, c.stderrBytes) << c.name;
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
    EXPECT_EQ(nothing.err, "No emails were found; the result file was not changed.\n");
    EXPECT_EQ(ReadBytes(folder / "out.txt"), "old\r\n");

    // A result that is one of the inputs, by its name, through a link or
    // below a folder, is refused before anything is read.
    const std::string input = folder / "in.txt";
    const std::string inputBytes = ReadBytes(input);
    ::mkdir((folder / "tree").c_str(), 0700);
    WriteBytes(folder / "tree/t.txt", "t@x.k");
    ASSERT_EQ(::symlink(input.c_str(), (folder / "link.txt").c_str()), 0);
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string message;
    } refused[] = {
        {"the same name", {"-o", input, input}, "The result file \"" + input + "\" is one of the files to be read: \"" + input + "\".\n"},
        {"through a link", {"-o", folder / "link.txt", input},
         "The result file \"" + (folder / "link.txt") + "\" is one of the files to be read: \"" + input + "\".\n"},
        {"below a folder", {"-o", folder / "tree/t.txt", folder / "tree"},
         "The result file \"" + (folder / "tree/t.txt") + "\" is one of the files to be read: \"" +
             (folder / "tree/t.txt") + "\".\n"},
    };
    for (const auto& r : refused) {
        const CliResult result = runCli(folder, r.arguments);
        EXPECT_EQ(result.status, 1) << r.name;
        EXPECT_EQ(result.err, r.message) << r.name;
        EXPECT_EQ(ReadBytes(input), inputBytes) << r.name;
        EXPECT_EQ(ReadBytes(folder / "tree/t.txt"), "t@x.k") << r.name;
    }
}

TEST(VantrelCli, TakesNamesFromArgumentsListsFoldersAndStandardInput) {
    TempFolder folder;
    ::mkdir((folder / "tree").c_str(), 0700);
    WriteBytes(folder / "tree/one.txt", "one@x");
    WriteBytes(folder / "two words.txt", "two@x");
    WriteBytes(folder / "three.txt", "three@x");
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
        std::string stdoutBytes;
    } cases[] = {
        {"a folder", {folder / "tree"}, "", "one@x\r\n"},
        {"standard input", {"-"}, "std@in and more", "std@in\r\n"},
        {"a list on standard input, one per line",
         {"--files-from", "-"}, folder / "two words.txt" + "\r\n" + (folder / "tree") + "\n", "one@x\r\ntwo@x\r\n"},
        {"a NUL-separated list",
         {"-0", "--files-from", "-", folder / "three.txt"}, folder / "two words.txt" + '\0', "three@x\r\ntwo@x\r\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"-o", "-"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CliResult result = runCli(folder, arguments, c.input);
        EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
        EXPECT_EQ(result.out, c.stdoutBytes) << c.name;
    }
    const CliResult listed = runCli(folder, {"-o", "-", "--files-from", folder / "list"}, "");
    EXPECT_EQ(listed.err, "Cannot read the list of files \"" + (folder / "list") + "\". No such file or directory.\n");
}

TEST(VantrelCli, SummaryNamesStandardOutputAndWhatWasSkipped) {
    TempFolder folder;
    WriteBytes(folder / "in.txt", "a@b");
    MakeSocketFile(folder / "sock");
    const CliResult result = runCli(folder, {"-o", "-", folder / "in.txt", folder / "sock"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "a@b\r\n");
    EXPECT_EQ(result.err, "1 emails were saved in\nstandard output\n\n1 file could not be read and was skipped:\n" +
                              (folder / "sock") + "\n");
}

// A name can hold any byte but the slash and NUL: on a terminal its control
// characters are shown, not obeyed; in a file they stay as they are.
TEST(VantrelCli, EscapesControlCharactersOfNamesOnATerminal) {
    TempFolder folder;
    const std::string hostile = folder / "x\x1B]0;owned\x07\x1B[2J.txt";
    WriteBytes(hostile, "");
    // Every name is checked before the first is read: a missing one is told
    // before any file is shown, and its name is escaped too.
    for (const std::string& missing : {folder / "gone", hostile + ".gone"}) {
        const std::string shown = runCliOnTerminal({"-o", folder / "out.txt", hostile, missing});
        EXPECT_EQ(shown.find("\x1B]0;"), std::string::npos) << shown;
        EXPECT_EQ(shown.find('\a'), std::string::npos) << shown;
        const std::string escaped = missing == hostile + ".gone" ? folder / "x\\e]0;owned\\a\\e[2J.txt.gone" : missing;
        EXPECT_NE(shown.find("File \"" + escaped + "\" does not exists."), std::string::npos) << shown;
    }
    // A file shown while it is read, and named in the summary.
    const std::string hostileSocket = folder / "s\x1B]0;owned\x07";
    MakeSocketFile(hostileSocket);
    const std::string shown = runCliOnTerminal({"-o", folder / "out.txt", hostile, hostileSocket});
    EXPECT_EQ(shown.find("\x1B]0;"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\a'), std::string::npos) << shown;
    EXPECT_NE(shown.find("x\\e]0;owned\\a\\e[2J.txt"), std::string::npos) << shown;
    EXPECT_NE(shown.find("skipped:\r\n" + (folder / "s\\e]0;owned\\a")), std::string::npos) << shown;

    const CliResult inFile = runCli(folder, {"-o", folder / "out.txt", hostile, folder / "gone"});
    EXPECT_EQ(inFile.err, "File \"" + (folder / "gone") + "\" does not exists.\n");
}

// Past a file-size limit the write fails like any other (the kernel's signal
// for it would end the program without a word).
TEST(VantrelCli, AFileSizeLimitIsAWriteError) {
    TempFolder folder;
    std::string text;
    for (int i = 0; i < 300; ++i) text += "user" + std::to_string(i) + "@example.org\n";
    WriteBytes(folder / "in.txt", text);
    WriteBytes(folder / "out.txt", "old\r\n");
    const CliResult result = runCli(folder, {"-o", folder / "out.txt", folder / "in.txt"}, "", 2000);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Stream write error.\n");
    EXPECT_EQ(ReadBytes(folder / "out.txt"), "old\r\n");
    EXPECT_EQ(ListFolder(folder.path()), "in.txt\nout.txt\n");
}

// Inside by default; --raw sees only the compressed bytes.
TEST(VantrelCli, RawReadsCompressedFilesAsTheirBytes) {
    TempFolder folder;
    const std::string text = "Contact: jane.doe@example.org\n" + std::string(1000, 'x') + " j@k\n";
    gzFile out = gzopen((folder / "notes.bin").c_str(), "wb9");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(gzwrite(out, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    ASSERT_EQ(gzclose(out), Z_OK);
    const CliResult inside = runCli(folder, {"--no-exclude", "-o", "-", folder / "notes.bin"});
    EXPECT_EQ(inside.status, 0) << inside.err;
    EXPECT_EQ(inside.out, "j@k\r\njane.doe@example.org\r\n");
    const CliResult raw = runCli(folder, {"--raw", "--no-exclude", "-o", "-", folder / "notes.bin"});
    EXPECT_EQ(raw.status, 0) << raw.err;
    EXPECT_EQ(raw.out.find("jane.doe@example.org"), std::string::npos);
}

// Shards run apart and merged give the bytes of one run over all files.
TEST(VantrelCli, MergesShardResultsIntoWhatOneRunWrites) {
    TempFolder folder;
    WriteBytes(folder / "1.txt", "Bea@x.org, spam@x.org, carl@y.org");
    WriteBytes(folder / "2.txt", "bea@X.ORG anna@z.org");
    WriteBytes(folder / "3.txt", "CARL@Y.org, dora@x.org, ANNA@z.org");
    std::vector<std::string> shards;
    for (const char* name : {"1", "2", "3"}) {
        shards.push_back(folder / ("shard" + std::string(name)));
        ASSERT_EQ(runCli(folder, {"-o", shards.back(), folder / (std::string(name) + ".txt")}).status, 0);
    }
    ASSERT_EQ(runCli(folder, {"-o", folder / "whole", folder / "1.txt", folder / "2.txt", folder / "3.txt"}).status, 0);
    const std::string whole = ReadBytes(folder / "whole");
    EXPECT_EQ(whole, "anna@z.org\r\nBea@x.org\r\ncarl@y.org\r\ndora@x.org\r\n");

    std::vector<std::string> arguments{"--merge", "-o", folder / "merged"};
    arguments.insert(arguments.end(), shards.begin(), shards.end());
    const CliResult merged = runCli(folder, arguments);
    EXPECT_EQ(merged.status, 0);
    EXPECT_EQ(merged.err, "4 emails were saved in\n" + (folder / "merged") + "\n");
    EXPECT_EQ(ReadBytes(folder / "merged"), whole);

    const CliResult listed = runCli(folder, {"--merge", "-o", "-", "--files-from", "-"},
                                    shards[0] + "\n" + shards[1] + "\n" + shards[2] + "\n");
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, whole);
    EXPECT_EQ(listed.err, "4 emails were saved in\nstandard output\n");

    WriteBytes(folder / "unsorted", "b@x\r\na@x\r\n");
    const CliResult refused = runCli(folder, {"--merge", "-o", folder / "merged", shards[0], folder / "unsorted"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Cannot merge \"" + (folder / "unsorted") +
                               "\": line 2 sorts before line 1 in the order of the locale \"en_US\"\n");
    EXPECT_EQ(ReadBytes(folder / "merged"), whole);

    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string error;
    } usage[] = {
        {"fragments", {"--merge", "-x", "a", "-o", "o", shards[0]},
         "--merge takes no -x, --no-exclude, --raw, --plausible or --memory: the shards were filtered when written"},
        {"raw", {"--merge", "--raw", "-o", "o", shards[0]},
         "--merge takes no -x, --no-exclude, --raw, --plausible or --memory: the shards were filtered when written"},
        {"memory", {"--merge", "--memory", "1G", "-o", "o", shards[0]},
         "--merge takes no -x, --no-exclude, --raw, --plausible or --memory: the shards were filtered when written"},
        {"plausible", {"--merge", "--plausible", "-o", "o", shards[0]},
         "--merge takes no -x, --no-exclude, --raw, --plausible or --memory: the shards were filtered when written"},
        {"report", {"--merge", "--report", "r.csv", "-o", "o", shards[0]},
         "--merge writes no report: the shards' runs do"},
        {"no shard", {"--merge", "-o", "o"}, "no result file to merge"},
    };
    for (const auto& c : usage) {
        const CliResult result = runCli(folder, c.arguments);
        EXPECT_EQ(result.status, 2) << c.name;
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), "vantrel-cli: " + c.error) << c.name;
    }
}

// --plausible cleans and filters; the reports go beside the result; without
// them the result is the plain run's.
TEST(VantrelCli, PlausibleAndReports) {
    TempFolder folder;
    WriteBytes(folder / "in.txt", "See bzip2-devel@sourceware.org. Or [Ann@x.org], ann@x.org, icon@2x.png\n");
    const CliResult plain = runCli(folder, {"-o", folder / "plain.txt", folder / "in.txt"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(ReadBytes(folder / "plain.txt"),
              "[Ann@x.org]\r\nann@x.org\r\nbzip2-devel@sourceware.org.\r\nicon@2x.png\r\n");

    const CliResult filtered =
        runCli(folder, {"--plausible", "--report", folder / "a.csv", "--file-report=" + (folder / "f.csv"), "-o",
                        folder / "out.txt", folder / "in.txt"});
    EXPECT_EQ(filtered.status, 0);
    EXPECT_EQ(filtered.err, "2 emails were saved in\n" + (folder / "out.txt") + "\n");
    EXPECT_EQ(ReadBytes(folder / "out.txt"), "Ann@x.org\r\nbzip2-devel@sourceware.org\r\n");
    EXPECT_EQ(ReadBytes(folder / "a.csv"), "address,matches,first seen\r\nAnn@x.org,2," + (folder / "in.txt") +
                                               "\r\nbzip2-devel@sourceware.org,1," + (folder / "in.txt") + "\r\n");
    EXPECT_EQ(ReadBytes(folder / "f.csv"), "file,matches,new addresses,excluded,not plausible,status\r\n" +
                                               (folder / "in.txt") + ",4,2,0,1,complete\r\n");

    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string error;
    } usage[] = {
        {"report without a name", {"-o", "o", "in.txt", "--report"}, "option --report needs a value"},
        {"empty report name", {"--file-report=", "-o", "o", "in.txt"}, "option --file-report needs a file name"},
        {"report twice", {"--report", "a", "--report", "b", "-o", "o", "in.txt"}, "--report is given twice"},
        {"plausible takes no value", {"--plausible=yes", "-o", "o", "in.txt"}, "unknown option --plausible=yes"},
    };
    for (const auto& c : usage) {
        const CliResult result = runCli(folder, c.arguments);
        EXPECT_EQ(result.status, 2) << c.name;
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), "vantrel-cli: " + c.error) << c.name;
    }
}

// A budget too small for the list spills it to temporary files and merges
// them back: the result is the bytes of a run in memory, whatever the
// budget, written to a file or to standard output.
TEST(VantrelCli, AMemoryBudgetGivesTheBytesOfARunInMemory) {
    TempFolder folder;
    std::vector<std::string> inputs;
    for (int file = 0; file < 3; ++file) {
        std::string text;
        for (int i = 0; i < 6000; ++i) {
            const int n = (i * 7919 + file * 104729) % 9000;
            std::string address = "user" + std::to_string(n) + (n % 3 == 0 ? ".aa" : "") + "@Host" +
                                  std::to_string(n % 17) + ".example";
            if ((i + file) % 4 == 0) {
                for (char& c : address) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            text += address + (i % 5 == 0 ? " spam@x.gov\n" : ", ");
        }
        inputs.push_back(folder / ("in" + std::to_string(file) + ".txt"));
        WriteBytes(inputs.back(), text);
    }
    std::vector<std::string> arguments{"-o", folder / "whole"};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    const CliResult whole = runCli(folder, arguments);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string expected = ReadBytes(folder / "whole");
    ASSERT_EQ(whole.err, "9000 emails were saved in\n" + (folder / "whole") + "\n");

    for (const char* budget : {"1G", "300k", "64K", "8K"}) {
        std::vector<std::string> budgeted{"--memory", budget, "-o", folder / "budgeted"};
        budgeted.insert(budgeted.end(), inputs.begin(), inputs.end());
        const CliResult result = runCli(folder, budgeted);
        EXPECT_EQ(result.status, 0) << budget << ": " << result.err;
        EXPECT_EQ(result.err, "9000 emails were saved in\n" + (folder / "budgeted") + "\n") << budget;
        EXPECT_EQ(ReadBytes(folder / "budgeted"), expected) << budget;

        budgeted[3] = "-";
        const CliResult piped = runCli(folder, budgeted);
        EXPECT_EQ(piped.status, 0) << budget;
        EXPECT_EQ(piped.out, expected) << budget;
    }
}

// With a budget forcing many spills, the filter and both reports give what
// they give in memory: the counts and first places of the address report
// come from the merged runs, and so do the file report's new addresses.
TEST(VantrelCli, AMemoryBudgetKeepsTheFilterAndTheReports) {
    TempFolder folder;
    std::vector<std::string> inputs;
    for (int file = 0; file < 3; ++file) {
        std::string text;
        for (int i = 0; i < 5000; ++i) {
            const int n = (i * 7919 + file * 104729) % 7000;
            std::string address = "user" + std::to_string(n) + "@Host" + std::to_string(n % 13) + ".org";
            if ((i + file) % 4 == 0) {
                for (char& c : address) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            text += address + (i % 7 == 0 ? " icon" + std::to_string(n) + "@2x.png [a" + std::to_string(n) +
                                                "@Host.net]. skip" + std::to_string(n % 50) + "@example.com\n"
                                          : ", ");
        }
        inputs.push_back(folder / ("in" + std::to_string(file) + ".txt"));
        WriteBytes(inputs.back(), text);
    }
    const auto runWith = [&](const std::string& budget, const std::string& name) {
        std::vector<std::string> arguments{"--plausible", "-x", "skip1", "--report", folder / (name + ".a.csv"),
                                           "--file-report", folder / (name + ".f.csv"), "-o", folder / name};
        if (!budget.empty()) arguments.insert(arguments.begin(), {"--memory", budget});
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        return runCli(folder, arguments);
    };
    const CliResult whole = runWith("", "whole");
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string result = ReadBytes(folder / "whole");
    const std::string addressReport = ReadBytes(folder / "whole.a.csv");
    const std::string fileReport = ReadBytes(folder / "whole.f.csv");
    // The filter and the exclusions did their part.
    EXPECT_EQ(result.find("2x.png"), std::string::npos);
    EXPECT_EQ(result.find("skip1"), std::string::npos);
    EXPECT_NE(result.find("skip2@example.com\r\n"), std::string::npos);
    EXPECT_NE(addressReport.find("\r\nUSER0@HOST0.ORG,2," + inputs[0] + "\r\n"), std::string::npos)
        << addressReport.substr(0, 300);

    // Without a report the list is shared between the cores and the filter
    // checks every match first: the same addresses, also when spilled.
    for (const char* budget : {"", "8K"}) {
        std::vector<std::string> arguments{"--plausible", "-x", "skip1", "-o", folder / "shared"};
        if (*budget != '\0') arguments.insert(arguments.begin(), {"--memory", budget});
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        const CliResult shared = runCli(folder, arguments);
        EXPECT_EQ(shared.status, 0) << budget << ": " << shared.err;
        EXPECT_EQ(ReadBytes(folder / "shared"), result) << budget;
    }

    for (const char* budget : {"256K", "64K", "8K"}) {
        const CliResult budgeted = runWith(budget, "budgeted");
        EXPECT_EQ(budgeted.status, 0) << budget << ": " << budgeted.err;
        EXPECT_EQ(budgeted.err, whole.err.substr(0, whole.err.find('\n') + 1) + (folder / "budgeted") + "\n")
            << budget;
        EXPECT_EQ(ReadBytes(folder / "budgeted"), result) << budget;
        EXPECT_EQ(ReadBytes(folder / "budgeted.a.csv"), addressReport) << budget;
        EXPECT_EQ(ReadBytes(folder / "budgeted.f.csv"), fileReport) << budget;
        // The budget did make the run spill: with nowhere to spill it fails.
        const ScopedEnvironment nowhere("TMPDIR", (folder / "gone").c_str());
        const CliResult cannotSpill = runWith(budget, "unspilled");
        EXPECT_EQ(cannotSpill.status, 1) << budget;
        EXPECT_EQ(cannotSpill.err, "Stream write error.\n") << budget;
    }
}

// A spill that cannot be written fails the run as a full disk fails a
// write; the old result stays, and nothing is left in the temporary folder.
TEST(VantrelCli, ASpillThatCannotBeWrittenFailsAndKeepsTheOldResult) {
    TempFolder folder;
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "person" + std::to_string(i) + "@example.org\n";
    WriteBytes(folder / "in.txt", text);
    WriteBytes(folder / "out.txt", "old\r\n");
    ASSERT_EQ(::mkdir((folder / "tmp").c_str(), 0700), 0);
    const struct {
        const char* name;
        std::string temporaryFolder;
        rlim_t fileSizeLimit;
    } rows[] = {
        {"no temporary folder", folder / "gone", RLIM_INFINITY},
        {"a file-size limit (a full disk)", folder / "tmp", 4096},
    };
    for (const auto& row : rows) {
        const ScopedEnvironment temporary("TMPDIR", row.temporaryFolder.c_str());
        const CliResult result =
            runCli(folder, {"--memory", "16K", "-o", folder / "out.txt", folder / "in.txt"}, "", row.fileSizeLimit);
        EXPECT_EQ(result.status, 1) << row.name;
        EXPECT_EQ(result.err, "Stream write error.\n") << row.name;
        EXPECT_EQ(ReadBytes(folder / "out.txt"), "old\r\n") << row.name;
        EXPECT_EQ(ListFolder(folder / "tmp"), "") << row.name;
        EXPECT_EQ(ListFolder(folder.path()), "in.txt\nout.txt\ntmp\n") << row.name;
    }
    // Without the budget nothing is spilled, and the run succeeds.
    const ScopedEnvironment temporary("TMPDIR", (folder / "gone").c_str());
    const CliResult result = runCli(folder, {"-o", folder / "out.txt", folder / "in.txt"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadBytes(folder / "out.txt").size(), text.size() + 5000);
}

TEST(VantrelCli, MemorySizesTakeKMAndGSuffixes) {
    TempFolder folder;
    WriteBytes(folder / "in.txt", "a@x\n");
    const struct {
        const char* value;
        const char* error;  // none: accepted
    } rows[] = {
        {"4096", nullptr},
        {"64k", nullptr},
        {"2M", nullptr},
        {"1G", nullptr},
        {"0", "invalid memory size '0'"},
        {"0K", "invalid memory size '0K'"},
        {"12X", "invalid memory size '12X'"},
        {"1.5G", "invalid memory size '1.5G'"},
        {"G", "invalid memory size 'G'"},
        {"-1", "invalid memory size '-1'"},
        {"", "invalid memory size ''"},
        {"99999999999G", "invalid memory size '99999999999G'"},
    };
    for (const auto& row : rows) {
        const CliResult result = runCli(folder, {"--memory", row.value, "-o", "-", folder / "in.txt"});
        if (row.error) {
            EXPECT_EQ(result.status, 2) << row.value;
            EXPECT_EQ(result.err.substr(0, result.err.find('\n')), std::string("vantrel-cli: ") + row.error)
                << row.value;
        } else {
            EXPECT_EQ(result.status, 0) << row.value;
            EXPECT_EQ(result.out, "a@x\r\n") << row.value;
        }
    }
    const CliResult merge = runCli(folder, {"--merge", "--memory", "1G", "-o", "o", folder / "in.txt"});
    EXPECT_EQ(merge.status, 2);
    EXPECT_EQ(merge.err.substr(0, merge.err.find('\n')),
              "vantrel-cli: --merge takes no -x, --no-exclude, --raw, --plausible or --memory: the shards were "
              "filtered when written");
}

// A report never replaces the result, a file being read or the other report,
// and one that cannot be made fails before anything is read or replaced.
TEST(VantrelCli, AReportNeverCostsAFile) {
    TempFolder folder;
    const std::string in = folder / "in.txt";
    const std::string out = folder / "out.txt";
    const std::string old = "old@example.org\r\n";
    const auto reset = [&] {
        for (const char* name : {"in.txt", "out.txt", "dir", "link", "a.csv"}) std::filesystem::remove_all(folder / name);
        WriteBytes(in, "ann@example.org\n");
        WriteBytes(out, old);
        ASSERT_EQ(::mkdir((folder / "dir").c_str(), 0755), 0);
        WriteBytes(folder / "dir/b.txt", "bob@example.org\n");
    };
    const auto oneFile = [](const std::string& first, const std::string& second) {
        return "\"" + first + "\" and \"" + second + "\" are one file: the result and each report need their own.\n";
    };
    const auto reportIsInput = [](const std::string& report, const std::string& input) {
        return "The report \"" + report + "\" is one of the files to be read: \"" + input + "\".\n";
    };
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string link;  // made to point at out.txt first when given
        std::string error;
    } cases[] = {
        {"report is the result", {"--report", out, "-o", out, in}, "", oneFile(out, out)},
        {"file report is the result", {"--file-report=" + out, "-o", out, in}, "", oneFile(out, out)},
        {"report is the result through a link", {"--report", folder / "link", "-o", out, in}, "link",
         oneFile(out, folder / "link")},
        {"report is the result, relative", {"--report", "out.txt", "-o", out, in}, "", oneFile(out, "out.txt")},
        {"report names an input", {"--report", in, "-o", out, in}, "", reportIsInput(in, in)},
        {"report names a file below a chosen folder", {"--file-report", folder / "dir/b.txt", "-o", out, folder / "dir"},
         "", reportIsInput(folder / "dir/b.txt", folder / "dir/b.txt")},
        {"two reports of one name", {"--report", folder / "a.csv", "--file-report", folder / "a.csv", "-o", out, in},
         "", oneFile(folder / "a.csv", folder / "a.csv")},
        {"two reports of one name to be made", {"--report", folder / "a.csv", "--file-report", folder / "./a.csv",
                                                "-o", "-", in},
         "", oneFile(folder / "a.csv", folder / "./a.csv")},
        {"report in a missing folder", {"--report", folder / "none/a.csv", "-o", out, in}, "",
         "Cannot create file \"" + (folder / "none/a.csv") + "\". No such file or directory.\n"},
        {"report that is a folder", {"--file-report", folder / "dir", "-o", out, in}, "",
         "Cannot create file \"" + (folder / "dir") + "\". Is a directory.\n"},
    };
    for (const auto& c : cases) {
        reset();
        if (!c.link.empty()) {
            ASSERT_EQ(::symlink(out.c_str(), (folder / c.link).c_str()), 0);
        }
        const CliResult result = runCli(folder, c.arguments, "", RLIM_INFINITY, folder.path());
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_EQ(result.err, c.error) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_EQ(ReadBytes(out), old) << c.name;
        EXPECT_EQ(ReadBytes(in), "ann@example.org\n") << c.name;
        EXPECT_EQ(ReadBytes(folder / "dir/b.txt"), "bob@example.org\n") << c.name;
        EXPECT_FALSE(PathExists(folder / "a.csv")) << c.name;
    }
    // Reports of their own are written, and a report that does not exist
    // yet beside the result is no collision.
    reset();
    const CliResult fine = runCli(folder, {"--report", folder / "a.csv", "-o", out, in});
    EXPECT_EQ(fine.status, 0) << fine.err;
    EXPECT_EQ(ReadBytes(out), "ann@example.org\r\n");
    EXPECT_EQ(ReadBytes(folder / "a.csv"), "address,matches,first seen\r\nann@example.org,1," + in + "\r\n");
}

// A large mail is decoded on a worker while the run scans: the marks of its
// identifiers reach the filter all the same.
TEST(VantrelCli, PlausibleDropsTheIdentifiersOfALargeMail) {
    TempFolder folder;
    WriteBytes(folder / "big.eml", "From: Ann <ann@example.org>\n"
                                   "Message-ID: <20020822180907.GE16421@kluge.net>\n"
                                   "Content-Type: text/html\n"
                                   "\n"
                                   "<img src=\"cid:part1.06090408@example.org\"> " +
                                       noise(std::size_t{5} << 20) + "\nbob@example.org\n");
    const CliResult plausible = runCli(folder, {"--plausible", "-o", "-", folder / "big.eml"});
    EXPECT_EQ(plausible.status, 0) << plausible.err;
    EXPECT_EQ(plausible.out, "ann@example.org\r\nbob@example.org\r\n");
    const CliResult plain = runCli(folder, {"-o", "-", folder / "big.eml"});
    EXPECT_EQ(plain.out, "20020822180907.GE16421@kluge.net\r\nann@example.org\r\nbob@example.org\r\n"
                         "part1.06090408@example.org\r\n");
}

namespace {

// The texts the status line drew, one for each "\r\e[K" that began a
// draw; what follows the last is the summary.
std::vector<std::string> statusDraws(const std::string& err) {
    std::vector<std::string> draws;
    const std::string mark = "\r\x1B[K";
    for (std::size_t at = err.find(mark); at != std::string::npos;) {
        const std::size_t next = err.find(mark, at + mark.size());
        draws.push_back(err.substr(at + mark.size(), next == std::string::npos ? std::string::npos : next - at - mark.size()));
        at = next;
    }
    return draws;
}

}  // namespace

// One status line, drawn only where asked or on a terminal: bytes read of
// the total, percent and the addresses so far, the file; then Saving… with
// its own percent; it is gone before the summary.
TEST(VantrelCli, ShowsProgressOnATerminalOrWhenAsked) {
    TempFolder folder;
    const std::string in = folder / "in.txt";
    WriteBytes(in, "ann@x.org bob@y.org");  // 19 bytes
    const std::string out = folder / "out.txt";
    const std::string summary = "2 emails were saved in\n" + out + "\n";
    const std::string reading = "19 B of 19 B  100%  2 emails  " + in;
    // Saving shows its share so far, which depends on how long each step took.
    const auto savingDraws = [](const std::vector<std::string>& draws, std::size_t from) {
        const std::string prefix = "Saving\xE2\x80\xA6 ";
        const std::string suffix = "%  2 emails";
        bool all = from < draws.size() - 1;
        for (std::size_t i = from; i + 1 < draws.size(); ++i) {
            const std::string& draw = draws[i];
            const bool framed = draw.starts_with(prefix) && draw.ends_with(suffix) &&
                                draw.size() > prefix.size() + suffix.size();
            const std::string number =
                framed ? draw.substr(prefix.size(), draw.size() - prefix.size() - suffix.size()) : "";
            all = all && framed && number.size() <= 3 &&
                  number.find_first_not_of("0123456789") == std::string::npos && std::stoi(number) <= 100;
        }
        return all;
    };

    const CliResult plain = runCli(folder, {"-o", out, in});
    EXPECT_EQ(plain.err, summary);
    const CliResult quiet = runCli(folder, {"--quiet", "-o", out, in});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(ReadBytes(out), "ann@x.org\r\nbob@y.org\r\n");
    const CliResult quietFailure = runCli(folder, {"-q", "-o", out, folder / "missing"});
    EXPECT_EQ(quietFailure.status, 1);
    EXPECT_EQ(quietFailure.err, "File \"" + (folder / "missing") + "\" does not exists.\n");
    const CliResult both = runCli(folder, {"--quiet", "--progress", "-o", out, in});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err.substr(0, both.err.find('\n')), "vantrel-cli: --quiet and --progress exclude each other");

    const CliResult asked = runCli(folder, {"--progress", "-o", out, in});
    EXPECT_EQ(asked.status, 0);
    const std::vector<std::string> draws = statusDraws(asked.err);
    ASSERT_GE(draws.size(), 3u) << asked.err;
    EXPECT_EQ(draws.front(), reading);
    EXPECT_EQ(draws[1], "Saving\xE2\x80\xA6 0%  2 emails");
    EXPECT_TRUE(savingDraws(draws, 1)) << asked.err;
    EXPECT_EQ(draws.back(), summary);

    // Folders are listed first, with the files found so far.
    ASSERT_EQ(::mkdir((folder / "many").c_str(), 0755), 0);
    for (int i = 0; i < 1100; ++i) WriteBytes(folder / ("many/" + std::to_string(i) + ".txt"), "x");
    WriteBytes(folder / "many/z.txt", "ann@x.org bob@y.org");
    const CliResult listed = runCli(folder, {"--progress", "-o", out, folder / "many"});
    const std::vector<std::string> listing = statusDraws(listed.err);
    ASSERT_GE(listing.size(), 3u) << listed.err;
    EXPECT_EQ(listing.front(), "Listing folders: 1024 files found");
    EXPECT_EQ(listing.back(), summary);

    // On a terminal, without being asked; its lines end in CR LF there.
    const std::string shown = runCliOnTerminal({"-o", out, in});
    const std::vector<std::string> onTerminal = statusDraws(shown);
    ASSERT_GE(onTerminal.size(), 3u) << shown;
    EXPECT_EQ(onTerminal.front(), reading);
    EXPECT_TRUE(savingDraws(onTerminal, 1)) << shown;
    EXPECT_EQ(onTerminal.back(), "2 emails were saved in\r\n" + out + "\r\n");
    EXPECT_EQ(statusDraws(runCliOnTerminal({"--quiet", "-o", out, in})).size(), 0u);
}
