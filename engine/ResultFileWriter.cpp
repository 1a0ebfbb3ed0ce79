#include "ResultFileWriter.h"

#include "Failure.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

namespace {

// The system's text for an error, without trailing blanks, line breaks and
// full stops, so it can end a sentence of ours.
std::string errorText(int error) {
    std::string text = std::strerror(error);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' ||
                             text.back() == '.' || text.back() == '\t')) {
        text.pop_back();
    }
    return text;
}

std::string fullPath(const std::string& name) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(name, error);
    return error ? name : path.lexically_normal().string();
}

[[noreturn]] void failCreate(const std::string& name, int error) {
    throw Failure("Cannot create file \"" + fullPath(name) + "\". " + errorText(error));
}

// Follows symbolic links so that a link named as the result keeps being a
// link, to the file it names. A dangling link yields its missing target.
std::string resolvedTarget(const std::string& name) {
    std::filesystem::path path = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path.string();
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) return path.string();
        const std::filesystem::path link(std::string(buffer, static_cast<std::size_t>(length)));
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return path.string();
}

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// For an existing target that is not a regular file (a device, a FIFO):
// there is nothing to replace, so write into it directly.
void writeInPlace(const std::string& name, const std::string& target,
                  const std::vector<std::string_view>& entries) {
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
    if (!fd) failCreate(name, errno);
    if (!WriteEntries(fd.get(), entries) || fd.close() != 0) throw Failure("Stream write error");
}

// Writes all of `text`, retrying short writes; false when a write fails.
bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

bool WriteEntries(int fd, const std::vector<std::string_view>& entries) {
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::string block;
    block.reserve(kBlock + 2);
    for (const std::string_view entry : entries) {
        if (!block.empty() && block.size() + entry.size() + 2 > kBlock) {
            if (!writeAll(fd, block)) return false;
            block.clear();
        }
        block.append(entry);
        block.append("\r\n");
    }
    return writeAll(fd, block);
}

void WriteResultFile(const std::string& name, const std::vector<std::string_view>& entries) {
    if (name.empty()) failCreate(name, ENOENT);
    const std::string target = resolvedTarget(name);

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) failCreate(name, EISDIR);
    // A file the user may not write stays as it is, although its folder
    // would let us replace it.
    if (exists && ::access(target.c_str(), W_OK) != 0) failCreate(name, errno);

    if (exists && !S_ISREG(existing.st_mode)) {
        writeInPlace(name, target, entries);
        return;
    }

    const std::filesystem::path targetPath(target);
    std::filesystem::path folder = targetPath.parent_path();
    if (folder.empty()) folder = ".";
    std::string temporary =
        (folder / ("." + targetPath.filename().string() + ".XXXXXX")).string();
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) failCreate(name, errno);

    bool written = false;
    const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~currentUmask());
    if (::fchmod(fd.get(), mode) == 0) {
        // Best effort: only a privileged user may hand a file to its owner.
        if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())) {
            static_cast<void>(::fchown(fd.get(), existing.st_uid, existing.st_gid));
        }
        written = WriteEntries(fd.get(), entries) && ::fsync(fd.get()) == 0;
    }
    if (fd.close() != 0) written = false;
    if (!written) {
        ::unlink(temporary.c_str());
        throw Failure("Stream write error");
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        failCreate(name, error);
    }
}
