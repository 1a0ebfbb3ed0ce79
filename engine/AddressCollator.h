#pragma once

#include <unicode/ucol.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The order of the result file: the ICU collator of a locale with letter case
// ignored (secondary strength). Two addresses the collator calls equal although
// they differ in more than case are ordered by the bytes of their lower-cased
// forms, so the order is total and the same on every run.
class AddressCollator {
public:
    // `localeId` is an ICU locale id such as "de_DE"; "" is the root locale.
    explicit AddressCollator(const std::string& localeId);

    // The collation locale of the process's environment (LC_ALL, then
    // LC_COLLATE, then LANG), as an ICU id: "de_DE.UTF-8@euro" gives "de_DE",
    // and "C", "POSIX" or nothing give "" (root).
    static std::string userLocaleId();

    // -1, 0 or +1. 0 only for addresses equal ignoring ASCII case.
    int compare(std::string_view a, std::string_view b) const;

    // Sorts by compare(), through one sort key per address.
    void sort(std::vector<std::string_view>& addresses) const;

private:
    struct Closer {
        void operator()(UCollator* collator) const noexcept { ucol_close(collator); }
    };
    std::vector<std::uint8_t> sortKey(std::string_view address) const;
    static void appendSortKey(const UCollator* collator, std::string_view address,
                              std::vector<std::uint8_t>& keys);

    std::unique_ptr<UCollator, Closer> FCollator;
};
