#include "run/FileCollection.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

bool isInside(const fs::path& path, const fs::path& folder) {
    const auto [folderEnd, pathAt] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folderEnd == folder.end() && pathAt != path.end();
}

// Whether full name `a` comes before `b` in path order, component by
// component: as bytes, with '/' below every other byte (no name holds a NUL),
// so "a/x" comes before "a-b". One pass over two strings, where comparing
// std::filesystem paths splits both into components every time.
bool inPathOrder(const std::string& a, const std::string& b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] == b[i]) continue;
        const auto rank = [](char c) { return c == '/' ? 0u : static_cast<unsigned char>(c) + 1u; };
        return rank(a[i]) < rank(b[i]);
    }
    return a.size() < b.size();
}

// Every regular file below `folder`, sorted; unreadable subfolders are
// skipped. `onFile` hears of each file found.
std::vector<std::string> filesBelow(const fs::path& folder, const std::function<void()>& onFile = {},
                                    const ListingStopped& stopped = {}) {
    std::error_code error;
    const fs::path realFolder = fs::canonical(folder, error);
    std::vector<std::string> files;
    if (error) return files;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (stopped && stopped()) break;
        const fs::directory_entry& entry = *walk;
        std::error_code ignored;
        if (entry.is_symlink(ignored)) {
            const fs::path target = fs::canonical(entry.path(), ignored);
            if (!ignored && fs::is_regular_file(target, ignored) && isInside(target, realFolder)) {
                files.push_back(entry.path().native());
                if (onFile) onFile();
            }
        } else if (entry.is_regular_file(ignored)) {
            files.push_back(entry.path().native());
            if (onFile) onFile();
        }
    }
    std::sort(files.begin(), files.end(), inPathOrder);
    return files;
}

}  // namespace

std::vector<std::string> CollectFiles(const std::vector<std::string>& names) {
    std::vector<std::string> files;
    for (const std::string& name : names) {
        if (name.empty()) continue;
        std::error_code error;
        const fs::path path = fs::absolute(name, error).lexically_normal();
        if (fs::is_directory(path, error)) {
            for (std::string& file : filesBelow(path)) files.push_back(std::move(file));
        } else {
            files.push_back(path.string());
        }
    }
    return files;
}

std::vector<std::string> ExpandFolders(const std::vector<std::string>& names, const FilesFound& found,
                                       const ListingStopped& stopped) {
    std::vector<std::string> files;
    files.reserve(names.size());
    std::size_t count = 0;
    const std::function<void()> onFile = [&] {
        if (found && ++count % kFilesFoundStep == 0) found(count);
    };
    for (const std::string& name : names) {
        if (stopped && stopped()) break;
        std::error_code error;
        if (!name.empty() && fs::is_directory(name, error)) {
            for (std::string& file : filesBelow(name, onFile, stopped)) files.push_back(std::move(file));
        } else {
            files.push_back(name);
            onFile();
        }
    }
    return files;
}
