#pragma once

#include "collate/AsciiCollationKeys.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct UCollator;  // ICU's (unicode/ucol.h), seen only by the collate sources

// The order of the result file: the ICU collator of a locale with letter case
// ignored (secondary strength). Two addresses the collator calls equal although
// they differ in more than case are ordered by the bytes of their lower-cased
// forms, so the order is total and the same on every run.
//
// Addresses are ASCII, so for nearly every locale the collator's order is
// taken from ICU once, as tables of weights (AsciiCollationKeys), and sorting
// runs on those without an ICU call per address. Collators the tables cannot
// reproduce (numeric ordering, a case level) fall back to ICU's sort keys.
// compare() and sort() may be called from any thread, also at the same time.
class AddressCollator {
public:
    // How the work is done, never its result: real use takes the defaults,
    // tests the others, to reach every path.
    struct Tuning {
        bool asciiTables;        // false: ICU for every address
        std::size_t icuKeyLimit;  // ICU compares longer addresses without a sort key
    };
    static constexpr std::size_t kIcuKeyLimit = std::size_t{1} << 20;

    // `localeId` is an ICU locale id such as "de_DE"; "" is the root locale.
    explicit AddressCollator(const std::string& localeId);
    AddressCollator(const std::string& localeId, const Tuning& tuning);

    // The collation locale of the process's environment (LC_ALL, then
    // LC_COLLATE, then LANG), as an ICU id: "de_DE.UTF-8@euro" gives "de_DE",
    // and "C", "POSIX" or nothing give "" (root).
    static std::string userLocaleId();

    // -1, 0 or +1. 0 only for addresses equal ignoring ASCII case.
    int compare(std::string_view a, std::string_view b) const;

    // Whether compare() orders `address` by the tables, without ICU: a
    // caller that compares one address many times (a merge) asks once, and
    // compares two such addresses by compareTabled(), the same answer.
    bool tabled(std::string_view address) const { return FTables && FTables->covers(address); }
    int compareTabled(std::string_view a, std::string_view b) const;
    // Sets `key` to bytes that order as compareTabled() orders (compared as
    // byte strings, a shorter prefix first), equal exactly for addresses
    // equal ignoring ASCII case. `address` must be tabled().
    void tabledKey(std::string_view address, std::string& key) const;

    // Sorts by compare(), in place. Takes 16 bytes per address besides the list (and
    // ICU's sort keys, where the tables cannot stand in), and uses every core
    // for a long list.
    void sort(std::span<std::string_view> addresses) const;

    // Whether the ASCII tables stand in for ICU (for addresses of the bytes
    // an address is made of).
    bool usesAsciiTables() const { return FTables.has_value(); }

private:
    struct Closer {
        void operator()(UCollator* collator) const noexcept;
    };

    std::unique_ptr<UCollator, Closer> FCollator;
    std::optional<AsciiCollationKeys> FTables;
    std::size_t FIcuKeyLimit;
};
