#include "base/Failure.h"

#include <cstring>
#include <new>
#include <utility>

Failure::Failure(FailureKind kind, FailureArguments arguments)
    : std::runtime_error(EnglishFailureText(kind, arguments)), FKind(kind), FArguments(std::move(arguments)) {}

Failure::Failure(const std::string& text) : Failure(FailureKind::Text, {.other = text}) {}

std::string SystemErrorText(int error) {
    std::string text = std::strerror(error);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' ||
                             text.back() == '.' || text.back() == '\t')) {
        text.pop_back();
    }
    return text;
}

std::string EnglishFailureText(FailureKind kind, const FailureArguments& a) {
    const auto quoted = [](const std::string& name) { return "\"" + name + "\""; };
    const auto mergeLine = [&](const std::string& why) {
        return "Cannot merge " + quoted(a.file) + ": line " + std::to_string(a.line) + " " + why;
    };
    switch (kind) {
    case FailureKind::Text:
        return a.other;
    case FailureKind::OutOfMemory:
        return "Out of memory";
    case FailureKind::StreamWriteError:
        return "Stream write error";
    case FailureKind::StreamReadError:
        return "Stream read error";
    case FailureKind::FileDoesNotExist:
        return "File " + quoted(a.file) + " does not exists.";
    case FailureKind::CannotCreateFile:
        return "Cannot create file " + quoted(a.file) + ". " + SystemErrorText(a.systemError);
    case FailureKind::CannotReadFile:
        return "Cannot read file " + quoted(a.file) + ". " + SystemErrorText(a.systemError);
    case FailureKind::CannotReadFileList:
        return "Cannot read the list of files " + quoted(a.file) + ". " + std::strerror(a.systemError);
    case FailureKind::ResultIsInput:
        return "The result file " + quoted(a.file) + " is one of the files to be read: " + quoted(a.other) + ".";
    case FailureKind::NoPublicSuffixList:
        return "Cannot load the Public Suffix List " + quoted(a.file) + " (install the publicsuffix package)";
    case FailureKind::MergeReadAgainDiffers:
        return "Cannot merge " + quoted(a.file) + ": it gave other lines when read again";
    case FailureKind::MergeLineWithoutCrLf:
        return mergeLine("does not end with CR LF");
    case FailureKind::MergeLineNotAddress:
        return mergeLine("is not an e-mail address");
    case FailureKind::MergeLineRepeated:
        return mergeLine("repeats line " + std::to_string(a.otherLine) + ", letter case ignored");
    case FailureKind::MergeLineOutOfOrder:
        return mergeLine("sorts before line " + std::to_string(a.otherLine) + " in the order of " +
                         (a.other.empty() ? std::string("the root locale") : "the locale " + quoted(a.other)));
    }
    return a.other;
}

Failure CurrentFailure() {
    try {
        throw;
    } catch (const Failure& failure) {
        return failure;
    } catch (const std::bad_alloc&) {
        return Failure(FailureKind::OutOfMemory, {});
    } catch (const std::exception& error) {
        return Failure(error.what());
    } catch (...) {
        return Failure("Unexpected failure");
    }
}
