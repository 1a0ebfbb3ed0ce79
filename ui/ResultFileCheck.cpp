#include "ResultFileCheck.h"

#include "FailureMessage.h"
#include "run/ResultAmongInputs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// 0 when a new file can be made in `folder`, else the error. Tried, not
// asked of access(): root passes every permission check, and still cannot
// write on a read-only mount or into an immutable folder.
int createError(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    // File systems without unnamed files: a named one, removed at once.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    std::string probe = folder + "/.vantrel-check-XXXXXX";
    fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    ::unlink(probe.c_str());
    return 0;
}

// 0 when `name` may be opened for writing or created, else the error. A FIFO
// that nobody reads counts as writable: the writer waits for no reader.
int writeError(const std::string& name) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    if (errno == ENXIO || errno == EWOULDBLOCK) return 0;
    if (errno != ENOENT) return errno;
    if (name.back() == '/') return EISDIR;
    // A missing file: its folder must exist and take new files.
    const std::filesystem::path folder = std::filesystem::path(name).parent_path();
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return errno;
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    return createError(folder.string());
}

// The name the listing of `folder` gives the existing file `result` when it
// lies below it, else nothing.
std::optional<std::string> listedBelow(const std::string& folder, const std::string& result) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(folder, error) || !fs::is_regular_file(result, error)) return std::nullopt;
    const fs::path realFolder = fs::canonical(folder, error);
    if (error) return std::nullopt;
    const fs::path realResult = fs::canonical(result, error);
    if (error) return std::nullopt;
    const auto [folderEnd, resultAt] =
        std::mismatch(realFolder.begin(), realFolder.end(), realResult.begin(), realResult.end());
    if (folderEnd != realFolder.end() || resultAt == realResult.end()) return std::nullopt;
    return (fs::path(folder) / realResult.lexically_relative(realFolder)).lexically_normal().string();
}

}  // namespace

QString ResultFileNameOf(const QString& text) {
    if (text.isEmpty()) return text;
    QString name = text;
    if (name == QStringLiteral("~") || name.startsWith(QStringLiteral("~/"))) {
        name.replace(0, 1, QDir::homePath());
    }
    std::error_code error;
    const std::filesystem::path full =
        std::filesystem::absolute(std::filesystem::path(QFile::encodeName(name).toStdString()), error);
    if (error) return name;
    return QFile::decodeName(QByteArray::fromStdString(full.lexically_normal().string()));
}

QString CannotCreateResultText(const QString& fullName, int error) {
    return FailureMessage(
        Failure(FailureKind::CannotCreateFile, {.file = QFile::encodeName(fullName).toStdString(), .systemError = error}));
}

std::optional<QString> ResultFileProblem(const QString& fullName, const QStringList& inputs) {
    if (fullName.isEmpty()) return QCoreApplication::translate("ResultFileCheck", "Choose the file to save the result in.");
    // " " would be a file named by a blank: surely no name the user meant.
    const QString baseName = QFileInfo(fullName).fileName();
    if (!baseName.isEmpty() && baseName.trimmed().isEmpty()) {
        return QCoreApplication::translate("ResultFileCheck", "The name of the result file \"%1\" is only blanks.")
            .arg(fullName);
    }
    const std::string name = QFile::encodeName(fullName).toStdString();
    if (const int error = writeError(name)) return CannotCreateResultText(fullName, error);
    std::vector<std::string> files;
    files.reserve(static_cast<std::size_t>(inputs.size()));
    for (const QString& input : inputs) files.push_back(QFile::encodeName(input).toStdString());
    if (const std::optional<std::string> input = InputThatIsResult(files, name)) {
        return FailureMessage(ResultIsInput(name, *input));
    }
    // Below a chosen folder it would be listed, and refused only then.
    for (const std::string& file : files) {
        if (const std::optional<std::string> listed = listedBelow(file, name)) {
            return FailureMessage(ResultIsInput(name, *listed));
        }
    }
    return std::nullopt;
}
