#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

// A half-open byte range [begin, end) of a subject.
struct MatchSpan {
    std::size_t begin;
    std::size_t end;
    bool operator==(const MatchSpan&) const = default;
};

class Pcre2MatchData;

// PCRE2's 8-bit compiled code and match block; only the match sources see
// pcre2.h, so users of the matcher compile without it. The options below
// are pcre2.h's PCRE2_* flags.
struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

// A compiled PCRE2 pattern (8-bit), JIT-compiled where the library can. The
// compiled code is only read once built, so threads may share it; each
// thread matches with a match block of its own.
class Pcre2Regex {
public:
    // Throws Failure with PCRE2's message when the pattern does not compile.
    Pcre2Regex(std::string_view pattern, std::uint32_t compileOptions);

    // The first match at or after `start` (only at `start` when compiled with
    // PCRE2_ANCHORED), or nothing. Any result of pcre2_match that is not a
    // match, an error included, counts as no match. `matchData` must have
    // been made for this pattern.
    std::optional<MatchSpan> match(const std::uint8_t* subject, std::size_t length,
                                   std::size_t start, std::uint32_t matchOptions,
                                   Pcre2MatchData& matchData) const;

private:
    friend class Pcre2MatchData;
    struct CodeDeleter {
        void operator()(pcre2_real_code_8* code) const noexcept;
    };
    std::unique_ptr<pcre2_real_code_8, CodeDeleter> FCode;
};

// The block one matcher writes its results into.
class Pcre2MatchData {
public:
    // Throws Failure(OutOfMemory) when it cannot be made.
    explicit Pcre2MatchData(const Pcre2Regex& regex);

private:
    friend class Pcre2Regex;
    struct Deleter {
        void operator()(pcre2_real_match_data_8* data) const noexcept;
    };
    std::unique_ptr<pcre2_real_match_data_8, Deleter> FData;
};
