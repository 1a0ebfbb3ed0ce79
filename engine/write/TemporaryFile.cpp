#include "write/TemporaryFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

namespace {

constexpr std::string_view kNameLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kMarker = ".vantrel-";
constexpr std::size_t kRandomLetters = 6;
constexpr int kAttempts = 100;

std::size_t nameMaxOf(int folder) {
    const long nameMax = ::fpathconf(folder, _PC_NAME_MAX);
    return nameMax > 0 ? static_cast<std::size_t>(nameMax) : NAME_MAX;
}

// ".<target>.vantrel-" within `nameMax` bytes with the random letters after
// it; a shortened target name is cut before a UTF-8 sequence, not inside it.
std::string namePrefix(const std::string& target, std::size_t nameMax) {
    const std::size_t fixed = 1 + kMarker.size() + kRandomLetters;
    const std::size_t room = nameMax > fixed ? nameMax - fixed : 0;
    std::size_t kept = std::min(target.size(), room);
    while (kept > 0 && kept < target.size() && (static_cast<unsigned char>(target[kept]) & 0xC0) == 0x80) --kept;
    return "." + target.substr(0, kept) + std::string(kMarker);
}

std::string temporaryName(const std::string& target, std::size_t nameMax) {
    std::string name = namePrefix(target, nameMax);
    for (std::size_t i = 0; i < kRandomLetters; ++i) {
        name += kNameLetters[::arc4random_uniform(static_cast<std::uint32_t>(kNameLetters.size()))];
    }
    return name;
}

bool isOurName(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + kRandomLetters || !name.starts_with(prefix)) return false;
    return name.substr(prefix.size()).find_first_not_of(kNameLetters) == std::string_view::npos;
}

// Removes `name` from `folder` when it is a leftover (see RemoveLeftoverFiles).
bool removeIfLeftover(int folder, const char* name) {
    struct stat entry {};
    if (::fstatat(folder, name, &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entry.st_mode) ||
        entry.st_nlink != 1 || entry.st_uid != ::geteuid() ||
        std::time(nullptr) - entry.st_mtime < TemporaryFile::kLeftoverAge.count()) {
        return false;
    }
    const UniqueFd file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!file || ::fstat(file.get(), &opened) != 0 || opened.st_dev != entry.st_dev || opened.st_ino != entry.st_ino) {
        return false;
    }
    // A run still writing it holds the lock; a killed one let it go.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return false;
    struct stat still {};
    if (::fstatat(folder, name, &still, AT_SYMLINK_NOFOLLOW) != 0 || still.st_dev != entry.st_dev ||
        still.st_ino != entry.st_ino) {
        return false;
    }
    return ::unlinkat(folder, name, 0) == 0;
}

}  // namespace

TemporaryFile::TemporaryFile(int folder, const std::string& targetName) : FFolder(folder) {
    const std::size_t nameMax = nameMaxOf(folder);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        FName = temporaryName(targetName, nameMax);
        // Opening creates the file with mode 0666: the kernel applies the
        // umask (or the folder's default ACL) as for any other new file.
        FFile = UniqueFd(FCleanup.createFile(folder, FName, O_WRONLY | O_CLOEXEC | O_NOCTTY));
        if (FFile || errno != EEXIST) break;
    }
    if (!FFile) {
        FError = errno;
        FName.clear();
        return;
    }
    // Where the file system has no flock, the file is only older than the
    // age a leftover must reach: it is still left alone while it is written.
    FLock = UniqueFd(::fcntl(FFile.get(), F_DUPFD_CLOEXEC, 0));
    if (FLock) static_cast<void>(::flock(FLock.get(), LOCK_EX | LOCK_NB));
}

TemporaryFile::~TemporaryFile() {
    if (FName.empty()) return;
    FFile.close();
    // Removed first, unregistered after: a signal between the two finds
    // nothing left to remove.
    ::unlinkat(FFolder, FName.c_str(), 0);
    FCleanup.release();
}

int TemporaryFile::replace(const std::string& targetName) {
    if (::renameat(FFolder, FName.c_str(), FFolder, targetName.c_str()) != 0) return errno;
    FName.clear();
    FCleanup.release();
    return 0;
}

unsigned TemporaryFile::RemoveLeftoverFiles(int folder, const std::string& targetName) {
    const std::string prefix = namePrefix(targetName, nameMaxOf(folder));
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return 0;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return 0;
    }
    unsigned removed = 0;
    while (const dirent* entry = ::readdir(entries)) {
        if (isOurName(entry->d_name, prefix) && removeIfLeftover(folder, entry->d_name)) ++removed;
    }
    ::closedir(entries);
    return removed;
}
