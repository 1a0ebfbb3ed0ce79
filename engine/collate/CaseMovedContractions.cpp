#include "collate/CaseMovedContractions.h"

#include "base/AsciiCase.h"
#include "base/AsciiText.h"
#include "base/Failure.h"

#include <unicode/ucol.h>
#include <unicode/uset.h>

#include <algorithm>
#include <memory>

namespace {

struct CollatorCloser {
    void operator()(UCollator* collator) const noexcept { ucol_close(collator); }
};
struct SetCloser {
    void operator()(USet* set) const noexcept { uset_close(set); }
};

bool isAscii(char16_t c) { return c < 0x80; }

// Whether every letter case of `lower` sorts as `lower` does. Contractions
// are short; past 12 bytes only the cases of the first 12 are tried.
bool caseKeepsOrder(const UCollator* collator, const std::string& lower) {
    const std::u16string base = WidenedToUtf16(lower);
    const std::size_t tried = std::min<std::size_t>(lower.size(), 12);
    for (std::uint32_t mask = 1; mask < (std::uint32_t{1} << tried); ++mask) {
        std::u16string variant = base;
        for (std::size_t i = 0; i < tried; ++i) {
            if (mask & (std::uint32_t{1} << i)) variant[i] = static_cast<char16_t>(AsciiUpper(lower[i]));
        }
        if (ucol_strcoll(collator, base.data(), static_cast<int32_t>(base.size()), variant.data(),
                         static_cast<int32_t>(variant.size())) != UCOL_EQUAL) {
            return false;
        }
    }
    return true;
}

}  // namespace

CaseMovedContractions::CaseMovedContractions(const std::string& localeId) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCollator, CollatorCloser> collator(ucol_open(localeId.c_str(), &status));
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(ucol_open("", &status));
    }
    if (U_FAILURE(status) || !collator) throw Failure(FailureKind::OutOfMemory, {});
    ucol_setStrength(collator.get(), UCOL_SECONDARY);
    std::unique_ptr<USet, SetCloser> contractions(uset_openEmpty());
    if (!contractions) throw Failure(FailureKind::OutOfMemory, {});
    ucol_getContractionsAndExpansions(collator.get(), contractions.get(), nullptr, false, &status);
    if (U_FAILURE(status)) throw Failure(FailureKind::OutOfMemory, {});
    const int32_t items = uset_getItemCount(contractions.get());
    for (int32_t i = 0; i < items; ++i) {
        char16_t text[64];
        UChar32 start = 0;
        UChar32 end = 0;
        UErrorCode itemStatus = U_ZERO_ERROR;
        const int32_t length = uset_getItem(contractions.get(), i, &start, &end, text, 64, &itemStatus);
        // Ranges of single code points (length 0) are no contractions; one
        // outside ASCII never meets an address.
        if (U_FAILURE(itemStatus) || length < 2 || !std::all_of(text, text + length, isAscii)) continue;
        std::string lower;
        for (int32_t j = 0; j < length; ++j) lower += AsciiLower(static_cast<char>(text[j]));
        if (std::find(FLowerCased.begin(), FLowerCased.end(), lower) == FLowerCased.end() &&
            !caseKeepsOrder(collator.get(), lower)) {
            FLowerCased.push_back(lower);
        }
    }
}

bool CaseMovedContractions::within(std::string_view lowerCased) const {
    return std::any_of(FLowerCased.begin(), FLowerCased.end(),
                       [&](const std::string& contraction) { return lowerCased.find(contraction) != std::string_view::npos; });
}
