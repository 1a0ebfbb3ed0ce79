#include "base/Failure.h"
#include "base/WriteAll.h"
#include "write/ResultFileWriter.h"
#include "write/TerminationCleanup.h"
#include "TestFiles.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <thread>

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

struct ChildEnd {
    int status = 0;       // as waitpid gives it
    std::string message;  // what the child's body returned
};

// Runs `body` in a child process, so it may change what a process cannot
// take back (limits, capabilities, mounts, signal dispositions).
ChildEnd inChild(const std::function<std::string()>& body) {
    ChildEnd end;
    int channel[2];
    if (::pipe(channel) != 0) return {-1, "pipe failed"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const std::string message = body();
        static_cast<void>(WriteAll(channel[1], message));
        ::_exit(0);
    }
    ::close(channel[1]);
    char buffer[256];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        end.message.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    ::waitpid(child, &end.status, 0);
    return end;
}

// Writes in a child process whose file-size limit is `limit` bytes, so the
// write fails the way a full disk makes it fail. Returns the child's message.
std::string writeFailureUnderSizeLimit(const std::string& name, const Entries& entries, rlim_t limit) {
    return inChild([&] {
               std::signal(SIGXFSZ, SIG_IGN);
               const rlimit fileSize{limit, limit};
               ::setrlimit(RLIMIT_FSIZE, &fileSize);
               return writeFailure(name, entries);
           })
        .message;
}

struct stat statusOf(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

mode_t modeOf(const std::string& path) { return statusOf(path).st_mode & 07777; }

// The folder's entries, sorted, each marked by its kind: "@" a symbolic
// link, "|" a FIFO, "/" a folder, nothing for a regular file.
std::string describeFolder(const std::string& folder) {
    std::string listing;
    std::string names = ListFolder(folder);
    for (std::size_t start = 0, end; (end = names.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string name = names.substr(start, end - start);
        const mode_t mode = statusOf(folder + "/" + name).st_mode;
        listing += name + (S_ISLNK(mode) ? "@" : S_ISFIFO(mode) ? "|" : S_ISDIR(mode) ? "/" : "") + "\n";
    }
    return listing;
}

// An access control list in the kernel's extended-attribute form (version 2,
// then tag, permissions and id per entry, little endian as on the machines
// this runs on). Entries must come sorted by tag, then id.
struct AclEntry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
};
constexpr std::uint16_t kAclUserObject = 0x01, kAclUser = 0x02, kAclGroupObject = 0x04, kAclMask = 0x10,
                        kAclOther = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFF;

std::string aclBytes(std::initializer_list<AclEntry> entries) {
    const std::uint32_t version = 2;
    std::string bytes(reinterpret_cast<const char*>(&version), sizeof version);
    for (const AclEntry& entry : entries) {
        bytes.append(reinterpret_cast<const char*>(&entry.tag), sizeof entry.tag);
        bytes.append(reinterpret_cast<const char*>(&entry.permissions), sizeof entry.permissions);
        bytes.append(reinterpret_cast<const char*>(&entry.id), sizeof entry.id);
    }
    return bytes;
}

// The value of an extended attribute, or "(none)".
std::string attributeOf(const std::string& path, const char* name) {
    char value[512];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(size));
}

// Sets an extended attribute; returns why it cannot be set here, or "".
std::string setAttribute(const std::string& path, const char* name, const std::string& value) {
    if (::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0) return "";
    return std::string("cannot set ") + name + " here: " + std::strerror(errno);
}

// Takes `capabilities` away from this process, so that even root is held to
// the permission bits. Returns why it cannot, or "".
std::string dropCapabilities(std::initializer_list<int> capabilities) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return "capget failed";
    for (const int capability : capabilities) {
        data[capability / 32].effective &= ~(1u << (capability % 32));
    }
    return ::syscall(SYS_capset, &header, data) == 0 ? "" : "capset failed";
}

// Moves this process into mount namespace of its own (with a user namespace
// when not root), where it may mount without touching the machine.
std::string enterPrivateMounts() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNS | (uid == 0 ? 0 : CLONE_NEWUSER)) != 0) {
        return std::string("no mount namespace here: ") + std::strerror(errno);
    }
    if (uid != 0) {
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << uid << ' ' << uid << " 1";
        std::ofstream("/proc/self/gid_map") << gid << ' ' << gid << " 1";
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "cannot make mounts private";
    return "";
}

std::string bindMount(const std::string& source, const std::string& target, unsigned long flags = 0) {
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND | flags, nullptr) == 0) return "";
    return "cannot bind " + source + ": " + std::strerror(errno);
}

}  // namespace

TEST(ResultFileWriter, WritesEachEntryFollowedByCrLf) {
    TempFolder folder;
    WriteResultFile(folder / "out.txt", {"a@y", "B@x"});
    EXPECT_EQ(ReadBytes(folder / "out.txt"), "a@y\r\nB@x\r\n");
    // No temporary file is left beside it.
    EXPECT_EQ(ListFolder(folder.path()), "out.txt\n");
}

// A large result's text is made a block per core and written in order:
// every entry once, in order, also one longer than a block and a last
// round too short to give every core a share.
TEST(ResultFileWriter, WritesManyBlocksInOrder) {
    const std::string longOne(3u << 20, 'x');
    std::vector<std::string> addresses;
    for (int i = 0; i < 300000; ++i) addresses.push_back("n" + std::to_string(i) + "@ex.org");
    std::vector<std::string> withLong = addresses;
    withLong.insert(withLong.begin() + 150000, longOne + "@long.org");
    const struct {
        const char* name;
        std::vector<std::string> addresses;
    } cases[] = {
        {"none", {}},
        {"many blocks", addresses},
        {"one longer than a block among them", withLong},
        {"a last round of one entry", std::vector<std::string>(65537, "a@b.c")},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const Entries entries(c.addresses.begin(), c.addresses.end());
        WriteResultFile(folder / "out.txt", entries);
        std::string expected;
        for (const std::string& address : c.addresses) expected += address + "\r\n";
        EXPECT_TRUE(ReadBytes(folder / "out.txt") == expected) << c.name;
    }
}

TEST(ResultFileWriter, ReplacesAnExistingFileKeepingItsPermissions) {
    TempFolder folder;
    WriteBytes(folder / "out.txt", "old content that is longer\r\n");
    ::chmod((folder / "out.txt").c_str(), 0640);
    WriteResultFile(folder / "out.txt", {"new@x"});
    EXPECT_EQ(ReadBytes(folder / "out.txt"), "new@x\r\n");
    EXPECT_EQ(modeOf(folder / "out.txt"), 0640u);
}

// The kernel applies the umask, or the folder's default access control list
// when it has one, as for a file any other program creates.
TEST(ResultFileWriter, NewFileGetsTheUsualPermissions) {
    const struct {
        const char* name;
        mode_t umask;
        std::string folderDefaultAcl;  // empty: none
        mode_t mode;
    } cases[] = {
        {"umask 022", 022, "", 0644},
        {"umask 077", 077, "", 0600},
        {"folder's default ACL over umask 022", 022,
         aclBytes({{kAclUserObject, 6, kNoId}, {kAclGroupObject, 6, kNoId}, {kAclOther, 4, kNoId}}), 0664},
    };
    std::string unsupported;
    for (const auto& c : cases) {
        TempFolder folder;
        if (!c.folderDefaultAcl.empty()) {
            const std::string reason = setAttribute(folder.path(), "system.posix_acl_default", c.folderDefaultAcl);
            if (!reason.empty()) {
                unsupported += std::string(c.name) + ": " + reason + "\n";
                continue;
            }
        }
        const mode_t old = ::umask(c.umask);
        WriteResultFile(folder / "out.txt", {"a@b"});
        EXPECT_EQ(::umask(old), c.umask) << c.name;
        EXPECT_EQ(modeOf(folder / "out.txt"), c.mode) << c.name;
    }
    if (!unsupported.empty()) GTEST_SKIP() << "rows not run:\n" << unsupported;
}

TEST(ResultFileWriter, ASymbolicLinkWritesToItsTarget) {
    const struct {
        const char* name;
        std::string target;  // relative to the test folder, empty: none
        std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
    } cases[] = {
        {"link to a file", "real/target.txt", {{"link.txt", "real/target.txt"}}},
        {"link to a missing file", "", {{"link.txt", "real/target.txt"}}},
        {"link to a link", "real/target.txt", {{"link.txt", "middle.txt"}, {"middle.txt", "real/target.txt"}}},
        {"link through a linked folder", "real/target.txt",
         {{"link.txt", "alias/target.txt"}, {"alias", "real"}}},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        std::filesystem::create_directory(folder / "real");
        if (!c.target.empty()) WriteBytes(folder / c.target, "old\r\n");
        for (const auto& [name, points] : c.links) std::filesystem::create_symlink(points, folder / name);
        WriteResultFile(folder / "link.txt", {"a@b"});
        EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.txt")) << c.name;
        EXPECT_EQ(ReadBytes(folder / "real/target.txt"), "a@b\r\n") << c.name;
        EXPECT_EQ(ListFolder(folder / "real"), "target.txt\n") << c.name;
    }
}

TEST(ResultFileWriter, ReportsAFileThatCannotBeCreated) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "sub");
    std::filesystem::create_symlink("loop.txt", folder / "loop.txt");
    std::filesystem::create_symlink("ping.txt", folder / "pong.txt");
    std::filesystem::create_symlink("pong.txt", folder / "ping.txt");
    std::filesystem::create_symlink("nowhere/out.txt", folder / "dangling.txt");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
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
        {"a link to itself", folder / "loop.txt",
         "Cannot create file \"" + (folder / "loop.txt") + "\". Too many levels of symbolic links"},
        {"two links to each other", folder / "ping.txt",
         "Cannot create file \"" + (folder / "ping.txt") + "\". Too many levels of symbolic links"},
        {"a link into a missing folder", folder / "dangling.txt",
         "Cannot create file \"" + (folder / "dangling.txt") + "\". No such file or directory"},
        {"a FIFO nobody reads", folder / "fifo",
         "Cannot create file \"" + (folder / "fifo") + "\". No such device or address"},
    };
    const std::string before = describeFolder(folder.path());
    for (const auto& c : cases) {
        EXPECT_EQ(writeFailure(c.resultName, {"a@b"}), c.expected) << c.name;
        EXPECT_EQ(describeFolder(folder.path()), before) << c.name;
    }
}

TEST(ResultFileWriter, WritesIntoAFifoThatIsRead) {
    TempFolder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    const int reader = ::open((folder / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    WriteResultFile(folder / "fifo", {"a@b", "c@d"});
    char buffer[64];
    const ssize_t got = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got > 0 ? got : 0)), "a@b\r\nc@d\r\n");
    EXPECT_EQ(describeFolder(folder.path()), "fifo|\n");
}

// Replacing the file by a new one must neither fail nor lose what a plain
// rewrite keeps: the new file gets what it can (attributes, a shortened
// temporary name), and where that is not enough the file is written in
// place. Each row writes in a child process, which may first give up
// privileges or mount things; every row checks the text through the name.
TEST(ResultFileWriter, KeepsWhatAPlainRewriteKeeps) {
    const std::string name250(250, 'n');
    const std::string name255(255, 'm');
    const std::string userAcl = aclBytes({{kAclUserObject, 6, kNoId},
                                          {kAclUser, 4, 4242},
                                          {kAclGroupObject, 4, kNoId},
                                          {kAclMask, 6, kNoId},
                                          {kAclOther, 4, kNoId}});
    using Step = std::function<std::string(const TempFolder&)>;  // returns why it cannot run here, or ""
    using Check = std::function<void(const TempFolder&)>;
    const auto none = [](const TempFolder&) { return std::string(); };
    const struct {
        const char* name;
        Step prepare;     // in the test process
        Step enterChild;  // in the child, before the write
        std::string result;
        Check check;
    } cases[] = {
        {"a file with a second name",
         [](const TempFolder& f) {
             WriteBytes(f / "out.txt", "old\r\n");
             return std::string(::link((f / "out.txt").c_str(), (f / "other.txt").c_str()) == 0 ? "" : "no link");
         },
         none, "out.txt",
         [](const TempFolder& f) {
             EXPECT_EQ(ReadBytes(f / "other.txt"), "new@x\r\n");
             EXPECT_EQ(statusOf(f / "out.txt").st_nlink, 2u);
             EXPECT_EQ(ListFolder(f.path()), "other.txt\nout.txt\n");
         }},
        {"a new name of 250 bytes", none, none, name250,
         [&](const TempFolder& f) { EXPECT_EQ(ListFolder(f.path()), name250 + "\n"); }},
        {"a name of 255 bytes",
         [&](const TempFolder& f) {
             WriteBytes(f / name255, "old\r\n");
             return std::string();
         },
         none, name255, [&](const TempFolder& f) { EXPECT_EQ(ListFolder(f.path()), name255 + "\n"); }},
        {"a writable file in a folder we may not write",
         [](const TempFolder& f) {
             std::filesystem::create_directory(f / "locked");
             WriteBytes(f / "locked/out.txt", "old\r\n");
             ::chmod((f / "locked").c_str(), 0555);
             return std::string();
         },
         [](const TempFolder&) { return dropCapabilities({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}); },
         "locked/out.txt",
         [](const TempFolder& f) {
             ::chmod((f / "locked").c_str(), 0755);
             EXPECT_EQ(ListFolder(f / "locked"), "out.txt\n");
         }},
        {"a file mounted over its name",
         [](const TempFolder& f) {
             WriteBytes(f / "out.txt", "old\r\n");
             WriteBytes(f / "source.txt", "old source\r\n");
             return std::string();
         },
         [](const TempFolder& f) {
             const std::string reason = enterPrivateMounts();
             return reason.empty() ? bindMount(f / "source.txt", f / "out.txt") : reason;
         },
         "out.txt",
         [](const TempFolder& f) {
             // The mounted file took the text; the name beneath the mount is untouched.
             EXPECT_EQ(ReadBytes(f / "source.txt"), "new@x\r\n");
             EXPECT_EQ(ReadBytes(f / "out.txt"), "old\r\n");
             EXPECT_EQ(ListFolder(f.path()), "out.txt\nsource.txt\n");
         }},
        {"a writable file mounted in a read-only folder",
         [](const TempFolder& f) {
             std::filesystem::create_directory(f / "ro");
             WriteBytes(f / "ro/out.txt", "old\r\n");
             return std::string();
         },
         [](const TempFolder& f) {
             std::string reason = enterPrivateMounts();
             if (reason.empty()) reason = bindMount(f / "ro/out.txt", f / "ro/out.txt");
             if (reason.empty()) reason = bindMount(f / "ro", f / "ro", MS_REC);
             if (reason.empty()) reason = bindMount("", f / "ro", MS_REMOUNT | MS_RDONLY);
             return reason;
         },
         "ro/out.txt",
         [](const TempFolder& f) {
             EXPECT_EQ(ReadBytes(f / "ro/out.txt"), "new@x\r\n");
             EXPECT_EQ(ListFolder(f / "ro"), "out.txt\n");
         }},
        {"a file with a user attribute",
         [](const TempFolder& f) {
             WriteBytes(f / "out.txt", "old\r\n");
             return setAttribute(f / "out.txt", "user.origin", "kept");
         },
         none, "out.txt",
         [](const TempFolder& f) {
             EXPECT_EQ(attributeOf(f / "out.txt", "user.origin"), "kept");
             EXPECT_EQ(ListFolder(f.path()), "out.txt\n");
         }},
        {"a file with an access control list",
         [&](const TempFolder& f) {
             WriteBytes(f / "out.txt", "old\r\n");
             return setAttribute(f / "out.txt", "system.posix_acl_access", userAcl);
         },
         none, "out.txt",
         [&](const TempFolder& f) {
             EXPECT_EQ(attributeOf(f / "out.txt", "system.posix_acl_access"), userAcl);
             EXPECT_EQ(modeOf(f / "out.txt"), 0664u);
             EXPECT_EQ(ListFolder(f.path()), "out.txt\n");
         }},
    };
    std::string unsupported;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::string reason = c.prepare(folder);
        if (reason.empty()) {
            const ChildEnd end = inChild([&] {
                const std::string entered = c.enterChild(folder);
                if (!entered.empty()) return "unsupported: " + entered;
                const std::string failure = writeFailure(folder / c.result, {"new@x"});
                return failure == "no failure" ? ReadBytes(folder / c.result) : failure;
            });
            if (end.message.rfind("unsupported: ", 0) == 0) reason = end.message.substr(13);
            if (reason.empty()) {
                EXPECT_EQ(end.message, "new@x\r\n");
            }
        }
        if (!reason.empty()) {
            unsupported += std::string(c.name) + ": " + reason + "\n";
            continue;
        }
        c.check(folder);
    }
    if (!unsupported.empty()) GTEST_SKIP() << "rows not run:\n" << unsupported;
}

// A file of another user, writable to us, stays theirs: a replacing file we
// cannot give them would change the owner, so it is written in place.
TEST(ResultFileWriter, KeepsAnOwnerWeMayNotGive) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
    TempFolder folder;
    WriteBytes(folder / "out.txt", "old\r\n");
    ::chmod((folder / "out.txt").c_str(), 0666);
    ASSERT_EQ(::chown((folder / "out.txt").c_str(), 4242, 4243), 0);
    const ChildEnd end = inChild([&] {
        const std::string dropped = dropCapabilities({CAP_CHOWN});
        return dropped.empty() ? writeFailure(folder / "out.txt", {"new@x"}) : dropped;
    });
    EXPECT_EQ(end.message, "no failure");
    EXPECT_EQ(ReadBytes(folder / "out.txt"), "new@x\r\n");
    EXPECT_EQ(statusOf(folder / "out.txt").st_uid, 4242u);
    EXPECT_EQ(statusOf(folder / "out.txt").st_gid, 4243u);
    EXPECT_EQ(ListFolder(folder.path()), "out.txt\n");
}

// A write that fails (here at a file-size limit, as at a full disk) never
// costs the old text: the atomic replace never touches it, and a file written
// in place has its whole size reserved before the first byte changes.
TEST(ResultFileWriter, AFailedWriteLeavesTheOldFileAsItWas) {
    const std::string longAddress(4096, 'a');
    const struct {
        const char* name;
        bool secondName;  // a hard link makes the write go in place
    } cases[] = {{"replaced", false}, {"written in place", true}};
    for (const auto& c : cases) {
        TempFolder folder;
        WriteBytes(folder / "out.txt", "precious\r\n");
        if (c.secondName) ::link((folder / "out.txt").c_str(), (folder / "other.txt").c_str());
        EXPECT_EQ(writeFailureUnderSizeLimit(folder / "out.txt", {longAddress, "b@c"}, 1000),
                  "Stream write error")
            << c.name;
        EXPECT_EQ(ReadBytes(folder / "out.txt"), "precious\r\n") << c.name;
        EXPECT_EQ(ListFolder(folder.path()), c.secondName ? "other.txt\nout.txt\n" : "out.txt\n") << c.name;
    }
}

namespace {

int trapReport = -1;  // where the trap handler says that the writer is caught

// Holds the thread that touched an unreadable page: it tells the test, then
// waits for the signal that ends the process.
extern "C" void holdWriter(int) {
    static_cast<void>(::write(trapReport, "!", 1));
    for (;;) ::pause();
}

}  // namespace

// The writer is caught in the middle of its text by an entry that lies on an
// unreadable page; the signal then arrives while the temporary file holds the
// part already written. The process must die by that signal, as usual, and
// leave no temporary file behind.
TEST(ResultFileWriter, AnInterruptedWriteLeavesNoTemporaryFile) {
    const struct {
        const char* name;
        std::vector<int> signals;  // sent in this order
        int ignoredBefore;         // 0: none
        bool toAnotherThread;      // the writing thread blocks the signals
        int diedBy;
        bool inPlace;  // a hard link makes the write go in place, its text made apart first
    } cases[] = {
        {"SIGTERM", {SIGTERM}, 0, false, SIGTERM, false},
        {"SIGINT", {SIGINT}, 0, false, SIGINT, false},
        {"SIGHUP", {SIGHUP}, 0, false, SIGHUP, false},
        {"SIGTERM taken by another thread", {SIGTERM}, 0, true, SIGTERM, false},
        {"SIGHUP ignored, then SIGTERM", {SIGHUP, SIGTERM}, SIGHUP, false, SIGTERM, false},
        {"SIGTERM, written in place", {SIGTERM}, 0, false, SIGTERM, true},
        {"SIGINT taken by another thread, written in place", {SIGINT}, 0, true, SIGINT, true},
    };
    const std::size_t pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* page = ::mmap(nullptr, pageSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    const std::string firstBlock(std::size_t{2} << 20, 'a');  // more than one block: some text reaches the file
    const Entries entries{firstBlock, std::string_view(static_cast<const char*>(page), 16)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteBytes(folder / "out.txt", "old\r\n");
        if (c.inPlace) ::link((folder / "out.txt").c_str(), (folder / "other.txt").c_str());
        const std::string names = c.inPlace ? "other.txt\nout.txt\n" : "out.txt\n";
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            trapReport = report[1];
            struct sigaction trap {};
            trap.sa_handler = holdWriter;
            ::sigaction(SIGSEGV, &trap, nullptr);
            if (c.ignoredBefore != 0) std::signal(c.ignoredBefore, SIG_IGN);
            if (c.toAnotherThread) {
                std::thread([] {
                    for (;;) ::pause();
                }).detach();
                sigset_t blocked;
                sigemptyset(&blocked);
                for (const int signal : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&blocked, signal);
                ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
            }
            static_cast<void>(writeFailure(folder / "out.txt", entries));
            ::_exit(0);
        }
        ::close(report[1]);
        char caught = 0;
        const bool held = ::read(report[0], &caught, 1) == 1;
        ::close(report[0]);
        EXPECT_TRUE(held);
        if (held) {
            const std::string during = ListFolder(folder.path());
            if (c.inPlace) {
                EXPECT_EQ(during, names);  // the text is made in a file without a name
                EXPECT_EQ(ReadBytes(folder / "out.txt"), "old\r\n");
            } else {
                EXPECT_EQ(during.rfind(".out.txt.", 0), 0u) << during;
            }
            for (const int signal : c.signals) ::kill(child, signal);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, c.diedBy);
        EXPECT_EQ(ListFolder(folder.path()), names);
        EXPECT_EQ(ReadBytes(folder / "out.txt"), "old\r\n");
    }
    ::munmap(page, pageSize);
}

// Written in place, the text is copied in with the cleanup signals held off:
// a signal sent once the copy has begun (the file has taken its new size)
// waits for the copy's end, so the new text stands whole, and the process
// then ends by that signal.
TEST(ResultFileWriter, AnInterruptDuringTheCopyInPlaceWaitsForItsEnd) {
    std::vector<std::string> addresses;
    std::string newText;
    for (int i = 0; i < 500000; ++i) {
        addresses.push_back("someone" + std::to_string(i) + "@example.org");
        newText += addresses.back() + "\r\n";
    }
    const Entries entries(addresses.begin(), addresses.end());
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        TempFolder folder;
        WriteBytes(folder / "out.txt", "old\r\n");
        ::link((folder / "out.txt").c_str(), (folder / "other.txt").c_str());
        const pid_t child = ::fork();
        if (child == 0) {
            WriteResultFile(folder / "out.txt", entries);
            ::_exit(0);
        }
        struct stat now {};
        bool sent = false;
        while (::waitpid(child, nullptr, WNOHANG) == 0) {
            if (::stat((folder / "out.txt").c_str(), &now) == 0 && now.st_size != 5) {
                ::kill(child, signal);
                sent = true;
                break;
            }
        }
        ASSERT_TRUE(sent) << signal;
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, signal);
        EXPECT_TRUE(ReadBytes(folder / "out.txt") == newText) << signal;
        EXPECT_EQ(ListFolder(folder.path()), "other.txt\nout.txt\n");
    }
}

// A signal that comes while a hold lasts is noted and ends the process, by
// that signal, once the hold goes; one that is ignored stays ignored.
TEST(TerminationHold, HoldsTheCleanupSignalsOffUntilItGoes) {
    const struct {
        const char* name;
        std::vector<int> signals;  // raised inside the hold, in this order
        int ignored;               // 0: none
        bool blockedHere;          // the holding thread blocks the signals
        int diedBy;                // 0: lived on
    } cases[] = {
        {"SIGTERM", {SIGTERM}, 0, false, SIGTERM},
        {"SIGINT", {SIGINT}, 0, false, SIGINT},
        {"SIGHUP", {SIGHUP}, 0, false, SIGHUP},
        {"two signals: the first counts", {SIGINT, SIGTERM}, 0, false, SIGINT},
        {"an ignored signal", {SIGHUP}, SIGHUP, false, 0},
        {"taken by another thread", {SIGTERM}, 0, true, SIGTERM},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const ChildEnd end = inChild([&] {
            if (c.ignored != 0) std::signal(c.ignored, SIG_IGN);
            std::thread other;
            if (c.blockedHere) {
                other = std::thread([] {
                    for (;;) ::pause();
                });
                sigset_t blocked;
                sigemptyset(&blocked);
                for (const int signal : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&blocked, signal);
                ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
            }
            {
                const TerminationHold hold;
                for (const int signal : c.signals) ::kill(::getpid(), signal);
                WriteBytes(folder / "after the signals", "");
            }
            if (c.blockedHere) {
                for (;;) ::pause();  // the other thread takes the signal
            }
            return std::string("lived on");
        });
        EXPECT_TRUE(PathExists(folder / "after the signals")) << c.name;
        EXPECT_EQ(WIFSIGNALED(end.status) ? WTERMSIG(end.status) : 0, c.diedBy) << c.name;
        EXPECT_EQ(end.message, c.diedBy == 0 ? "lived on" : "") << c.name;
    }
}

TEST(ResultFileWriter, LeavesSignalDispositionsAsTheyWere) {
    TempFolder folder;
    const ChildEnd end = inChild([&] {
        std::signal(SIGHUP, SIG_IGN);
        WriteResultFile(folder / "out.txt", {"a@b"});
        std::string dispositions;
        for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
            struct sigaction action {};
            ::sigaction(signal, nullptr, &action);
            dispositions += action.sa_handler == SIG_IGN ? "ignored " : action.sa_handler == SIG_DFL ? "default " : "handled ";
        }
        return dispositions;
    });
    EXPECT_EQ(end.message, "ignored default default ");
}

namespace {

// Whether `text` is `newText`'s beginning over the rest of `oldText`: what
// a copy in place cut short by SIGKILL may leave, never zero bytes.
bool isNewOverOld(const std::string& text, const std::string& newText, const std::string& oldText) {
    std::size_t k = 0;
    while (k < text.size() && k < newText.size() && text[k] == newText[k]) ++k;
    if (k == text.size()) return k >= std::min(newText.size(), oldText.size()) || text == oldText.substr(0, k);
    return k < oldText.size() && text.substr(k) == oldText.substr(k);
}

}  // namespace

// SIGKILL cannot be held off: killed while copying in place (a hard-linked
// result), the writer leaves the new text's beginning over the old text,
// never the old text followed by zero bytes where the new size was reserved.
TEST(ResultFileWriter, AKillDuringTheCopyInPlaceLeavesNoZeroBytes) {
    std::vector<std::string> addresses;
    std::string newText;
    for (int i = 0; i < 1000000; ++i) {
        addresses.push_back("someone" + std::to_string(i) + "@example.org");
        newText += addresses.back() + "\r\n";
    }
    const Entries entries(addresses.begin(), addresses.end());
    const std::string oldText = "old@example.org\r\n";
    const struct {
        const char* name;
        std::function<void(const std::string&)> write;
    } cases[] = {
        {"from memory", [&](const std::string& name) { WriteResultFile(name, entries); }},
        {"streamed", [&](const std::string& name) {
             WriteStreamedResultFile(name, [&](int fd) { return WriteEntries(fd, entries); });
         }},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const std::string out = folder / "out.txt";
        WriteBytes(out, oldText);
        ASSERT_EQ(::link(out.c_str(), (folder / "other.txt").c_str()), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            c.write(out);
            ::_exit(0);
        }
        // Killed as soon as the file shows any change.
        bool killed = false;
        while (!killed && ::waitpid(child, nullptr, WNOHANG) == 0) {
            struct stat now {};
            if (::stat(out.c_str(), &now) == 0 && now.st_size != static_cast<off_t>(oldText.size())) {
                killed = ::kill(child, SIGKILL) == 0;
            }
        }
        ASSERT_TRUE(killed) << c.name;
        ::waitpid(child, nullptr, 0);
        const std::string left = ReadBytes(out);
        EXPECT_EQ(left.find('\0'), std::string::npos) << c.name << ": " << left.size() << " bytes";
        EXPECT_TRUE(isNewOverOld(left, newText, oldText)) << c.name << ": " << left.size() << " bytes";
        EXPECT_EQ(ListFolder(folder.path()), "other.txt\nout.txt\n") << c.name;
    }
}

// A run killed while its temporary file stood beside the result leaves it;
// the next write of that result removes it, and only such a file: one named
// so for this result, regular, with one link, this user's, left alone for a
// minute and locked by no process.
TEST(ResultFileWriter, RemovesWhatAKilledWriteOfTheSameResultLeft) {
    TempFolder folder;
    const std::string out = folder / "out.txt";
    WriteBytes(out, "old\r\n");
    const auto make = [&](const std::string& name, bool old) {
        WriteBytes(folder / name, "partial\r\n");
        if (!old) return;
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 120, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    const struct {
        const char* name;
        const char* file;
        std::function<void()> setUp;
        bool removed;
    } cases[] = {
        {"a leftover", ".out.txt.vantrel-AbC123", [&] { make(".out.txt.vantrel-AbC123", true); }, true},
        {"another leftover", ".out.txt.vantrel-zzzzz9", [&] { make(".out.txt.vantrel-zzzzz9", true); }, true},
        {"one still fresh", ".out.txt.vantrel-Fresh1", [&] { make(".out.txt.vantrel-Fresh1", false); }, false},
        {"another result's", ".other.txt.vantrel-AbC123", [&] { make(".other.txt.vantrel-AbC123", true); }, false},
        {"without the marker", ".out.txt.AbC123", [&] { make(".out.txt.AbC123", true); }, false},
        {"five letters", ".out.txt.vantrel-AbC12", [&] { make(".out.txt.vantrel-AbC12", true); }, false},
        {"a letter out of the set", ".out.txt.vantrel-AbC_12", [&] { make(".out.txt.vantrel-AbC_12", true); }, false},
        {"with a second link", ".out.txt.vantrel-Linked", [&] {
             make(".out.txt.vantrel-Linked", true);
             ASSERT_EQ(::link((folder / ".out.txt.vantrel-Linked").c_str(), (folder / "kept-link").c_str()), 0);
         }, false},
        {"a symbolic link", ".out.txt.vantrel-SymLnk", [&] {
             make("target", true);
             ASSERT_EQ(::symlink("target", (folder / ".out.txt.vantrel-SymLnk").c_str()), 0);
         }, false},
        {"a folder", ".out.txt.vantrel-Folder", [&] {
             ASSERT_EQ(::mkdir((folder / ".out.txt.vantrel-Folder").c_str(), 0700), 0);
         }, false},
    };
    for (const auto& c : cases) c.setUp();
    // One that a live writer holds: its lock.
    make(".out.txt.vantrel-Locked", true);
    const int held = ::open((folder / ".out.txt.vantrel-Locked").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // Another user's, where this user may give it away.
    make(".out.txt.vantrel-Others", true);
    const bool givenAway = ::chown((folder / ".out.txt.vantrel-Others").c_str(), 65534, 65534) == 0;

    WriteResultFile(out, {"new@example.org"});
    EXPECT_EQ(ReadBytes(out), "new@example.org\r\n");
    for (const auto& c : cases) EXPECT_EQ(PathExists(folder / c.file), !c.removed) << c.name;
    EXPECT_TRUE(PathExists(folder / ".out.txt.vantrel-Locked"));
    if (givenAway) {
        EXPECT_TRUE(PathExists(folder / ".out.txt.vantrel-Others"));
    }
    ::close(held);
    // Once its holder is gone, the locked one goes with the next write.
    WriteResultFile(out, {"next@example.org"});
    EXPECT_FALSE(PathExists(folder / ".out.txt.vantrel-Locked"));
}
