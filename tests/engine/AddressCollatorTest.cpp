#include "base/AsciiCase.h"
#include "collate/AddressCollator.h"
#include "collect/ResultList.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Entries = std::vector<std::string_view>;

// Sets an environment variable, and puts back what was there when it goes.
class EnvironmentSetting {
public:
    EnvironmentSetting(const char* name, const char* value) : FName(name) {
        if (const char* old = std::getenv(name)) FOld = old;
        ::setenv(name, value, 1);
    }
    ~EnvironmentSetting() {
        if (FOld) {
            ::setenv(FName, FOld->c_str(), 1);
        } else {
            ::unsetenv(FName);
        }
    }
    EnvironmentSetting(const EnvironmentSetting&) = delete;
    EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;

private:
    const char* FName;
    std::optional<std::string> FOld;
};

std::u16string utf16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The order asked for, straight from ICU: ucol_strcoll at secondary strength,
// ties broken by the bytes of the lower-cased forms.
class IcuOrder {
public:
    explicit IcuOrder(const std::string& locale) {
        UErrorCode status = U_ZERO_ERROR;
        FCollator.reset(ucol_open(locale.c_str(), &status));
        if (U_FAILURE(status)) ADD_FAILURE() << "no collator for " << locale;
        ucol_setStrength(FCollator.get(), UCOL_SECONDARY);
    }
    int compare(std::string_view a, std::string_view b) const {
        const std::u16string x = utf16(a);
        const std::u16string y = utf16(b);
        const int order = ucol_strcoll(FCollator.get(), x.data(), static_cast<int32_t>(x.size()), y.data(),
                                       static_cast<int32_t>(y.size()));
        if (order != 0) return order;
        const int byBytes = AsciiLowerCased(a).compare(AsciiLowerCased(b));
        return (byBytes > 0) - (byBytes < 0);
    }
    std::vector<std::string> sorted(std::vector<std::string> addresses) const {
        std::sort(addresses.begin(), addresses.end(),
                  [this](const std::string& x, const std::string& y) { return compare(x, y) < 0; });
        return addresses;
    }

private:
    struct Closer {
        void operator()(UCollator* collator) const noexcept { ucol_close(collator); }
    };
    std::unique_ptr<UCollator, Closer> FCollator;
};

// Sorts copies of `addresses` with the collator.
std::vector<std::string> sortedBy(const AddressCollator& collator, const std::vector<std::string>& addresses) {
    Entries views(addresses.begin(), addresses.end());
    collator.sort(views);
    return {views.begin(), views.end()};
}

// Whether `actual` is `expected` up to the order of addresses equal ignoring
// case (the order's ties), and a reordering of the same addresses.
::testing::AssertionResult sameOrder(std::vector<std::string> actual, std::vector<std::string> expected) {
    if (actual.size() != expected.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (AsciiLowerCased(actual[i]) != AsciiLowerCased(expected[i])) {
            return ::testing::AssertionFailure() << "at " << i << ": " << actual[i] << " where ICU has "
                                                 << expected[i];
        }
    }
    std::sort(actual.begin(), actual.end());
    std::sort(expected.begin(), expected.end());
    if (actual != expected) return ::testing::AssertionFailure() << "not the same addresses";
    return ::testing::AssertionSuccess();
}

const std::string kAddressBytes = [] {
    std::string bytes = "-.";
    for (char c = '0'; c <= '9'; ++c) bytes += c;
    for (char c = 'A'; c <= 'z'; ++c) bytes += c;
    return bytes;
}();

// Random addresses of every shape: parts empty or not, short and long, drawn
// from all address bytes or from the letters that make contractions (Danish
// "aa", Czech "ch", Hungarian "dzs", Welsh "ll" ...) and from the punctuation;
// then case variants, prefixes and extensions of earlier ones.
std::vector<std::string> randomAddresses(std::size_t count, unsigned seed) {
    static const std::string contractionBytes = "aAcChHdDzZsSlLnNgGyYjJtTrR-._";
    std::mt19937 random(seed);
    const auto below = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const auto part = [&](const std::string& bytes) {
        std::string text;
        for (std::size_t n = below(3) == 0 ? below(3) : below(14); n > 0; --n) text += bytes[below(bytes.size())];
        return text;
    };
    std::vector<std::string> addresses;
    while (addresses.size() < count) {
        switch (addresses.empty() ? 0 : below(6)) {
        case 0:
            addresses.push_back(part(kAddressBytes) + '@' + part(kAddressBytes));
            break;
        case 1:
            addresses.push_back(part(contractionBytes) + '@' + part(contractionBytes));
            break;
        case 2: {  // the same in other letter case
            std::string variant = addresses[below(addresses.size())];
            for (char& c : variant) {
                if (std::isalpha(static_cast<unsigned char>(c)) && below(2) == 0) c = static_cast<char>(c ^ 0x20);
            }
            addresses.push_back(variant);
            break;
        }
        case 3: {  // a prefix
            const std::string& whole = addresses[below(addresses.size())];
            addresses.push_back(whole.substr(0, below(whole.size() + 1)));
            break;
        }
        default:  // an extension
            addresses.push_back(addresses[below(addresses.size())] + part(below(2) ? kAddressBytes : contractionBytes));
            break;
        }
    }
    return addresses;
}

struct LocaleCase {
    const char* locale;
    bool tables;  // whether the ASCII tables are expected to stand in for ICU
};

const LocaleCase kLocales[] = {
    {"", true},          {"en_US", true},       {"de_DE", true},    {"fr_FR", true},
    {"fr_CA", true},     {"sv_SE", true},       {"da_DK", true},    {"nb_NO", true},
    {"cs_CZ", true},     {"sk_SK", true},       {"hu_HU", true},    {"cy_GB", true},
    {"sq_AL", true},     {"hr_HR", true},       {"es_ES", true},    {"es@collation=traditional", true},
    {"lt_LT", true},     {"th_TH", true},       {"ja_JP", true},    {"en_US_POSIX", true},
    {"en@colNumeric=yes", false},
};

}  // namespace

TEST(AddressCollator, SortsAsIcuDoesInEveryLocale) {
    const std::vector<std::string> addresses = randomAddresses(3000, 5);
    for (const LocaleCase& c : kLocales) {
        SCOPED_TRACE(c.locale);
        const AddressCollator collator(c.locale);
        EXPECT_EQ(collator.usesAsciiTables(), c.tables);
        EXPECT_TRUE(sameOrder(sortedBy(collator, addresses), IcuOrder(c.locale).sorted(addresses)));
    }
}

TEST(AddressCollator, ComparesAsIcuDoesInEveryLocale) {
    const std::vector<std::string> addresses = randomAddresses(4000, 9);
    for (const LocaleCase& c : kLocales) {
        SCOPED_TRACE(c.locale);
        const AddressCollator collator(c.locale);
        const IcuOrder icu(c.locale);
        for (std::size_t i = 0; i + 1 < addresses.size(); i += 2) {
            ASSERT_EQ(collator.compare(addresses[i], addresses[i + 1]), icu.compare(addresses[i], addresses[i + 1]))
                << addresses[i] << " / " << addresses[i + 1];
            // An address of address bytes is ordered by the tables where there are tables.
            ASSERT_EQ(collator.tabled(addresses[i]), c.tables) << addresses[i];
            if (c.tables) {
                const int expected = icu.compare(addresses[i], addresses[i + 1]);
                ASSERT_EQ(collator.compareTabled(addresses[i], addresses[i + 1]), expected)
                    << addresses[i] << " / " << addresses[i + 1];
                // The keys a merge compares instead order the same.
                std::string first;
                std::string second;
                collator.tabledKey(addresses[i], first);
                collator.tabledKey(addresses[i + 1], second);
                const int byKeys = first.compare(second);
                ASSERT_EQ(byKeys < 0 ? -1 : byKeys > 0 ? 1 : 0, expected) << addresses[i] << " / " << addresses[i + 1];
            }
        }
    }
}

// Past 65536 addresses the work is shared between threads.
TEST(AddressCollator, SortsALongListAsIcuDoes) {
    const std::vector<std::string> addresses = randomAddresses(70000, 13);
    for (const char* locale : {"", "da_DK", "en@colNumeric=yes"}) {
        SCOPED_TRACE(locale);
        EXPECT_TRUE(sameOrder(sortedBy(AddressCollator(locale), addresses), IcuOrder(locale).sorted(addresses)));
    }
}

// Long addresses that agree for thousands of bytes, so the sort reads many
// windows of their weights and then hands over to a plain comparison; and,
// with ICU, addresses longer than the limit of sort keys, which ICU then
// compares directly (the limit is lowered here from a million bytes).
TEST(AddressCollator, SortsLongAddressesAsIcuDoes) {
    std::vector<std::string> addresses = randomAddresses(200, 17);
    for (const std::string& stem : {std::string(5000, 'a'), std::string(3000, 'c') + std::string(3000, 'h'),
                                    std::string(40000, 'x')}) {
        for (const char* tail : {"@x", "@X", "b@x", "B@x", "", "a@x", "-@x", "A@", "aa@x", "ch@x"}) {
            addresses.push_back(stem + tail);
            addresses.push_back("A" + stem + tail);
        }
    }
    const struct {
        const char* locale;
        AddressCollator::Tuning tuning;
    } cases[] = {
        {"", {true, AddressCollator::kIcuKeyLimit}},
        {"da_DK", {true, AddressCollator::kIcuKeyLimit}},
        {"cs_CZ", {true, AddressCollator::kIcuKeyLimit}},
        {"th_TH", {true, AddressCollator::kIcuKeyLimit}},
        {"da_DK", {false, 3000}},
        {"en@colNumeric=yes", {false, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + (c.tuning.asciiTables ? "" : ", ICU keys"));
        const AddressCollator collator(c.locale, c.tuning);
        const IcuOrder icu(c.locale);
        const std::vector<std::string> sorted = sortedBy(collator, addresses);
        EXPECT_TRUE(sameOrder(sorted, icu.sorted(addresses)));
        for (std::size_t i = 1; i < sorted.size(); ++i) {
            ASSERT_EQ(collator.compare(sorted[i - 1], sorted[i]), icu.compare(sorted[i - 1], sorted[i]));
        }
    }
}

// Bytes no address holds leave the ASCII tables aside, for that list or that
// comparison alone.
TEST(AddressCollator, OrdersBytesOutsideAddressesAsIcuDoes) {
    std::vector<std::string> addresses = randomAddresses(300, 21);
    for (const char* odd : {"{x@y", "a b@c", "~@~", "a\t@b", "zz}@a", "A{@b"}) addresses.push_back(odd);
    for (const char* locale : {"", "da_DK"}) {
        SCOPED_TRACE(locale);
        const AddressCollator collator(locale);
        const IcuOrder icu(locale);
        EXPECT_TRUE(sameOrder(sortedBy(collator, addresses), icu.sorted(addresses)));
        EXPECT_EQ(collator.compare("{x@y", "a@y"), icu.compare("{x@y", "a@y"));
        EXPECT_EQ(collator.compare("a b@c", "a-b@c"), icu.compare("a b@c", "a-b@c"));
    }
}

// The sort may run on a thread other than the collator's, and two may run on
// one collator at once.
TEST(AddressCollator, SortsOnOtherThreadsAtOnce) {
    const std::vector<std::string> addresses = randomAddresses(70000, 29);
    for (const bool tables : {true, false}) {
        SCOPED_TRACE(tables ? "tables" : "ICU keys");
        const AddressCollator collator("cs_CZ", {tables, AddressCollator::kIcuKeyLimit});
        std::vector<std::string> first;
        std::vector<std::string> second;
        {
            std::jthread one([&] { first = sortedBy(collator, addresses); });
            std::jthread two([&] { second = sortedBy(collator, addresses); });
        }
        const std::vector<std::string> expected = IcuOrder("cs_CZ").sorted(addresses);
        EXPECT_TRUE(sameOrder(first, expected));
        EXPECT_TRUE(sameOrder(second, expected));
    }
}

TEST(AddressCollator, SortsEmptyAndSingleLists) {
    const AddressCollator collator("en_US");
    EXPECT_EQ(sortedBy(collator, {}), std::vector<std::string>{});
    EXPECT_EQ(sortedBy(collator, {"A@b"}), std::vector<std::string>{"A@b"});
    EXPECT_EQ(sortedBy(collator, {"b@x", "", "@", "A@x"}), (std::vector<std::string>{"", "@", "A@x", "b@x"}));
}

TEST(AddressCollator, OrderIsTotalAndAgreesWithCompare) {
    std::mt19937 random(11);
    // Enough addresses for the sort to run on several threads.
    std::vector<std::string> addresses;
    std::uniform_int_distribution<std::size_t> pick(0, kAddressBytes.size() - 1);
    std::uniform_int_distribution<int> length(1, 8);
    for (int i = 0; i < 120000; ++i) {
        std::string address;
        for (int k = length(random); k > 0; --k) address += kAddressBytes[pick(random)];
        address += '@';
        for (int k = length(random); k > 0; --k) address += kAddressBytes[pick(random)];
        addresses.push_back(address);
    }
    const AddressCollator collator("en_US");
    ResultList list;
    for (const std::string& address : addresses) list.add(address);
    const Entries sorted = list.finish(collator);
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        ASSERT_EQ(collator.compare(sorted[i - 1], sorted[i]), -1) << sorted[i - 1] << " / " << sorted[i];
        ASSERT_EQ(collator.compare(sorted[i], sorted[i - 1]), 1);
    }
    EXPECT_EQ(collator.compare("Ab@x", "aB@X"), 0);
}

TEST(AddressCollator, TakesTheLocaleFromTheEnvironment) {
    const struct {
        const char* lcAll;
        const char* lcCollate;
        const char* lang;
        const char* expected;
    } cases[] = {
        {"de_DE.UTF-8@euro", "fr_FR.UTF-8", "en_US.UTF-8", "de_DE"},
        {"", "fr_FR.UTF-8", "en_US.UTF-8", "fr_FR"},
        {"", "", "sv_SE.UTF-8", "sv_SE"},
        {"", "", "C.UTF-8", ""},
        {"POSIX", "", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        const EnvironmentSetting lcAll("LC_ALL", c.lcAll);
        const EnvironmentSetting lcCollate("LC_COLLATE", c.lcCollate);
        const EnvironmentSetting lang("LANG", c.lang);
        EXPECT_EQ(AddressCollator::userLocaleId(), c.expected) << c.lcAll << "|" << c.lcCollate << "|" << c.lang;
    }
}
