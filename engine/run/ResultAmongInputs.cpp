#include "run/ResultAmongInputs.h"

#include <sys/stat.h>

std::optional<std::string> InputThatIsResult(const std::vector<std::string>& files,
                                             const std::string& resultFileName) {
    struct stat result {};
    if (resultFileName.empty() || ::stat(resultFileName.c_str(), &result) != 0) return std::nullopt;
    for (const std::string& file : files) {
        struct stat input {};
        if (::stat(file.c_str(), &input) == 0 && input.st_dev == result.st_dev && input.st_ino == result.st_ino) {
            return file;
        }
    }
    return std::nullopt;
}

Failure ResultIsInput(const std::string& resultFileName, const std::string& input) {
    return Failure(FailureKind::ResultIsInput, {.file = resultFileName, .other = input});
}
