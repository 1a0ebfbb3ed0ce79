#include "write/ResultDestination.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

namespace {

std::string fullPath(const std::string& name) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(name, error);
    return error ? name : path.lexically_normal().string();
}

struct NameParts {
    std::string folder;
    std::string base;  // empty for a name that ends in a slash
};

NameParts splitName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

UniqueFd openFolder(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Opens `name` for writing, following symbolic links; `extraFlags` may add
// O_CREAT. Returns the descriptor or -1 with errno set.
int openForWriting(const std::string& name, int extraFlags) {
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | extraFlags;
    // Non-blocking, so that a FIFO nobody reads fails at once (ENXIO)
    // instead of waiting for a reader.
    int fd = ::open(name.c_str(), flags | O_NONBLOCK, 0666);
    // A file under a lease answers so to a non-blocking open: wait for its
    // holder to let go, as any other writer does.
    if (fd < 0 && errno == EWOULDBLOCK) fd = ::open(name.c_str(), flags, 0666);
    return fd;
}

// The path the kernel gives for an open descriptor; empty when it gives none
// (no /proc).
std::string kernelsPath(int fd) {
    char path[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path || path[0] != '/') return {};
    return std::string(path, static_cast<std::size_t>(length));
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

Failure CannotCreateFile(const std::string& name, int error) {
    return Failure(FailureKind::CannotCreateFile, {.file = fullPath(name), .systemError = error});
}

ResultDestination::ResultDestination(const std::string& name) {
    FFile = UniqueFd(openForWriting(name, 0));
    if (!FFile) {
        if (errno != ENOENT) throw CannotCreateFile(name, errno);
        NameParts parts = splitName(name);
        // "name/" can only be a folder.
        if (parts.base.empty()) throw CannotCreateFile(name, EISDIR);
        UniqueFd folder = openFolder(parts.folder);
        if (!folder) throw CannotCreateFile(name, errno);
        struct stat entry {};
        if (::fstatat(folder.get(), parts.base.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(entry.st_mode)) {
            FFolder = std::move(folder);
            FBaseName = std::move(parts.base);
            return;
        }
        // A link to a missing file: the kernel creates the file at the link's
        // end, which is then replaced like any existing file.
        FFile = UniqueFd(openForWriting(name, O_CREAT));
        if (!FFile) throw CannotCreateFile(name, errno);
        FCreated = true;
    }
    const int flags = ::fcntl(FFile.get(), F_GETFL);
    if (flags < 0 || ::fcntl(FFile.get(), F_SETFL, flags & ~O_NONBLOCK) != 0 || ::fstat(FFile.get(), &FStatus) != 0) {
        throw CannotCreateFile(name, errno);
    }
    if (S_ISREG(FStatus.st_mode)) locate(name);
}

ResultDestination::~ResultDestination() {
    if (!FCreated || !FFolder) return;
    struct stat entry {};
    if (::fstatat(FFolder.get(), FBaseName.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(entry, FStatus)) {
        ::unlinkat(FFolder.get(), FBaseName.c_str(), 0);
    }
}

// Finds a folder and a name there that lead to the opened file itself: the
// given name when it does not end in a link, else the path the kernel gives
// for the descriptor. Each is checked to be that very file.
void ResultDestination::locate(const std::string& name) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        NameParts parts = splitName(attempt == 0 ? name : kernelsPath(FFile.get()));
        if (parts.base.empty()) continue;
        UniqueFd folder = openFolder(parts.folder);
        struct stat entry {};
        if (folder && ::fstatat(folder.get(), parts.base.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(entry, FStatus)) {
            FFolder = std::move(folder);
            FBaseName = std::move(parts.base);
            return;
        }
    }
}
