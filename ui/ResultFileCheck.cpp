#include "ResultFileCheck.h"

#include "FailureMessage.h"
#include "run/ResultAmongInputs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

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
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return errno;
    return 0;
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
    const std::string name = QFile::encodeName(fullName).toStdString();
    if (const int error = writeError(name)) return CannotCreateResultText(fullName, error);
    std::vector<std::string> files;
    files.reserve(static_cast<std::size_t>(inputs.size()));
    for (const QString& input : inputs) files.push_back(QFile::encodeName(input).toStdString());
    if (const std::optional<std::string> input = InputThatIsResult(files, name)) {
        return FailureMessage(ResultIsInput(name, *input));
    }
    return std::nullopt;
}
