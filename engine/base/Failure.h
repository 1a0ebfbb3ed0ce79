#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// What went wrong, for a front end to put in its own words. The engine says
// which kind and hands over the arguments; it never words a failure for a
// window. Each kind lists the arguments it uses.
enum class FailureKind {
    Text,                 // `other`: a text no front end translates (a library's own message)
    OutOfMemory,          // -
    StreamWriteError,     // -
    StreamReadError,      // -
    FileDoesNotExist,     // `file`
    CannotCreateFile,     // `file` (a full name), `systemError`
    CannotReadFile,       // `file`, `systemError`
    CannotReadFileList,   // `file`, `systemError` (0: none to name)
    ResultIsInput,        // `file`: the result; `other`: the input that is that file
    NoPublicSuffixList,   // `file`: the list's file
    MergeReadAgainDiffers,  // `file`
    MergeLineWithoutCrLf,   // `file`, `line`
    MergeLineNotAddress,    // `file`, `line`
    MergeLineRepeated,      // `file`, `line`, `otherLine`
    MergeLineOutOfOrder,    // `file`, `line`, `otherLine`, `other`: the locale ("" for the root locale)
};
// One past the last kind, for tables that must name every kind.
inline constexpr int kFailureKindCount = static_cast<int>(FailureKind::MergeLineOutOfOrder) + 1;

struct FailureArguments {
    std::string file{};
    std::string other{};
    int systemError = 0;  // an errno value; each front end words it in its language
    std::uint64_t line = 0;
    std::uint64_t otherLine = 0;
};

// The one exception the engine raises: a kind and its arguments. what() is
// the English text the command line shows, made when the failure is, so a
// system error's text is the one of the locale the process has then.
class Failure : public std::runtime_error {
public:
    Failure(FailureKind kind, FailureArguments arguments);
    // A text no front end translates (FailureKind::Text).
    explicit Failure(const std::string& text);

    FailureKind kind() const { return FKind; }
    const FailureArguments& arguments() const { return FArguments; }

private:
    FailureKind FKind;
    FailureArguments FArguments;
};

// The C library's text for an errno value in the process's locale, without
// trailing blanks, line breaks and full stops, so it can end a sentence.
std::string SystemErrorText(int error);

// A failure's English text, as what() holds it.
std::string EnglishFailureText(FailureKind kind, const FailureArguments& arguments);

// A failure's message as the front ends show it: a full stop is appended when
// the message is not empty and its last character sorts after the full stop,
// so a message that already ends in one (or in a character below it) stays.
inline std::string FailureDisplayText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
    return message;
}

// The exception being handled as a Failure, whatever its type: running out
// of memory is OutOfMemory, any other exception's text is kept as Text. Only
// valid inside a catch block; front ends turn every exception into a
// Failure here.
Failure CurrentFailure();
// Its English text.
inline std::string CurrentFailureText() { return CurrentFailure().what(); }
