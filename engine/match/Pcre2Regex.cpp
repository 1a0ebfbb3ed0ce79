#include "match/Pcre2Regex.h"

#include "base/Failure.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <string>

void Pcre2Regex::CodeDeleter::operator()(pcre2_code* code) const noexcept { pcre2_code_free(code); }

void Pcre2MatchData::Deleter::operator()(pcre2_match_data* data) const noexcept {
    pcre2_match_data_free(data);
}

Pcre2Regex::Pcre2Regex(std::string_view pattern, std::uint32_t compileOptions) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    FCode.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                              compileOptions, &errorCode, &errorOffset, nullptr));
    if (!FCode) {
        PCRE2_UCHAR text[256];
        pcre2_get_error_message(errorCode, text, sizeof text);
        throw Failure(std::string(reinterpret_cast<const char*>(text)));
    }
    // Without JIT (an unsupported platform) matching is slower but the same.
    static_cast<void>(pcre2_jit_compile(FCode.get(), PCRE2_JIT_COMPLETE));
}

Pcre2MatchData::Pcre2MatchData(const Pcre2Regex& regex)
    : FData(pcre2_match_data_create_from_pattern(regex.FCode.get(), nullptr)) {
    if (!FData) throw Failure(FailureKind::OutOfMemory, {});
}

std::optional<MatchSpan> Pcre2Regex::match(const std::uint8_t* subject, std::size_t length,
                                           std::size_t start, std::uint32_t matchOptions,
                                           Pcre2MatchData& matchData) const {
    if (start > length) return std::nullopt;
    const int rc = pcre2_match(FCode.get(), subject, length, start, matchOptions,
                               matchData.FData.get(), nullptr);
    if (rc <= 0) return std::nullopt;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData.FData.get());
    return MatchSpan{ovector[0], ovector[1]};
}
