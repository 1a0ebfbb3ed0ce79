#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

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

// A compiled PCRE2 pattern (8-bit), JIT-compiled where the library can.
// Owns the code and one match block, so it is not for concurrent use.
class Pcre2Regex {
public:
    // Throws Failure with PCRE2's message when the pattern does not compile.
    Pcre2Regex(std::string_view pattern, std::uint32_t compileOptions);

    // The first match at or after `start` (only at `start` when compiled with
    // PCRE2_ANCHORED), or nothing. Any result of pcre2_match that is not a
    // match, an error included, counts as no match.
    std::optional<MatchSpan> match(const std::uint8_t* subject, std::size_t length,
                                   std::size_t start, std::uint32_t matchOptions) const;

    bool usesJit() const { return FJit; }

private:
    struct CodeDeleter {
        void operator()(pcre2_code* code) const noexcept { pcre2_code_free(code); }
    };
    struct MatchDataDeleter {
        void operator()(pcre2_match_data* data) const noexcept { pcre2_match_data_free(data); }
    };
    std::unique_ptr<pcre2_code, CodeDeleter> FCode;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> FMatchData;
    bool FJit = false;
};
