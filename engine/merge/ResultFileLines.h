#pragma once

#include "base/Failure.h"
#include "base/UniqueFd.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class AddressCollator;

// Reads a result file written by Vantrel one address at a time, streamed, and
// refuses what such a file cannot hold, so that a merge never goes on with a
// wrong input: every line must be one address (the address pattern's bytes
// around one '@') ended by CR LF, each sorting after the line before it by
// `collator` (the order the file was written in, letter case ignored, so an
// address repeated in another case is refused too).
class ResultFileLines {
public:
    // Opens `name` ("-" is standard input); `localeId` names the collator's
    // locale in messages. Throws Failure:
    //   File "<name>" does not exists.
    //   Cannot read file "<name>". <system error text>
    ResultFileLines(const std::string& name, const AddressCollator& collator, const std::string& localeId);

    // Moves to the next address; false at the end of the file. Throws Failure
    // as the constructor does for a failed read, and for a line that breaks
    // the format ("<n>" counts lines from 1):
    //   Cannot merge "<name>": line <n> does not end with CR LF
    //   Cannot merge "<name>": line <n> is not an e-mail address
    //   Cannot merge "<name>": line <n> repeats line <n-1>, letter case ignored
    //   Cannot merge "<name>": line <n> sorts before line <n-1> in the order of
    //     the locale "<localeId>"   (or: of the root locale)
    bool next();

    // The current address (after next() returned true); valid until the next
    // call of next().
    std::string_view address() const { return FCurrent; }
    // Whether the collator orders the current address by its tables
    // (AddressCollator::tabled), asked once per line.
    bool tabled() const { return FTabled; }
    // The current address's AddressCollator::tabledKey, when tabled(): two
    // tabled lines compare by their keys, made once per line.
    std::string_view key() const { return FKey; }

    const std::string& name() const { return FName; }
    // Lines read so far.
    std::uint64_t lineCount() const { return FLine; }

private:
    // Reads more of the file behind the unread bytes; false at its end.
    bool fill();
    // Refuses the current line (FLine); `locale` for MergeLineOutOfOrder.
    [[noreturn]] void refuse(FailureKind why, const std::string& locale = {}) const;

    std::string FName;
    const AddressCollator& FCollator;
    std::string FLocaleId;
    UniqueFd FOwned;
    int FFd = -1;
    std::vector<char> FBuffer;
    std::size_t FBegin = 0;  // unread bytes are FBuffer[FBegin, FEnd)
    std::size_t FEnd = 0;
    bool FEnded = false;
    std::string FCurrent;
    std::string FPrevious;
    std::string FKey;
    std::string FPreviousKey;
    bool FTabled = false;
    std::uint64_t FLine = 0;
};
