#include "run/ResultAmongInputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {

// Where a name leads once written: a file that exists (device, inode), or
// a folder that exists and the name to be made in it.
struct Destination {
    dev_t device = 0;
    ino_t inode = 0;
    std::string newName;  // "" for an existing file
    bool known = false;

    bool operator==(const Destination&) const = default;
};

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

Destination destinationOf(std::string name) {
    // The kernel follows at most 40 links; a longer chain is never written.
    for (int links = 0; links <= 40; ++links) {
        struct stat status {};
        if (::stat(name.c_str(), &status) == 0) return {status.st_dev, status.st_ino, {}, true};
        if (::lstat(name.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
            char target[PATH_MAX];
            const ssize_t length = ::readlink(name.c_str(), target, sizeof target - 1);
            if (length <= 0) return {};
            std::string next(target, static_cast<std::size_t>(length));
            name = next.front() == '/' ? next : folderOf(name) + "/" + next;
            continue;
        }
        struct stat folder {};
        if (::stat(folderOf(name).c_str(), &folder) != 0) return {};
        return {folder.st_dev, folder.st_ino, baseOf(name), true};
    }
    return {};
}

}  // namespace

std::optional<std::string> InputThatIsResult(const std::vector<std::string>& files,
                                             const std::vector<FileIdentity>& identities,
                                             const std::string& resultFileName) {
    struct stat result {};
    if (resultFileName.empty() || ::stat(resultFileName.c_str(), &result) != 0) return std::nullopt;
    const FileIdentity written{static_cast<std::uint64_t>(result.st_dev), static_cast<std::uint64_t>(result.st_ino)};
    for (std::size_t i = 0; i < files.size() && i < identities.size(); ++i) {
        if (identities[i] == written) return files[i];
    }
    return std::nullopt;
}

std::optional<std::string> InputThatIsResult(const std::vector<std::string>& files,
                                             const std::string& resultFileName) {
    if (resultFileName.empty()) return std::nullopt;
    std::vector<std::string> existing;
    std::vector<FileIdentity> identities;
    for (const std::string& file : files) {
        struct stat input {};
        if (::stat(file.c_str(), &input) != 0) continue;
        existing.push_back(file);
        identities.push_back({static_cast<std::uint64_t>(input.st_dev), static_cast<std::uint64_t>(input.st_ino)});
    }
    return InputThatIsResult(existing, identities, resultFileName);
}

Failure ResultIsInput(const std::string& resultFileName, const std::string& input) {
    return Failure(FailureKind::ResultIsInput, {.file = resultFileName, .other = input});
}

bool NameOneFile(const std::string& a, const std::string& b) {
    const Destination first = destinationOf(a);
    return first.known && first == destinationOf(b);
}

void RefuseOverlappingOutputs(const std::vector<std::string>& files, const std::vector<FileIdentity>& identities,
                              const std::vector<std::string>& outputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].empty()) continue;
        if (const std::optional<std::string> input = InputThatIsResult(files, identities, outputs[i])) {
            if (i == 0) throw ResultIsInput(outputs[i], *input);
            throw Failure(FailureKind::ReportIsInput, {.file = outputs[i], .other = *input});
        }
        for (std::size_t k = 0; k < i; ++k) {
            if (!outputs[k].empty() && NameOneFile(outputs[k], outputs[i])) {
                throw Failure(FailureKind::OutputsAreOneFile, {.file = outputs[k], .other = outputs[i]});
            }
        }
    }
}
