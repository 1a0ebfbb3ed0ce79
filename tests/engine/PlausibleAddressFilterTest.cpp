#include "filter/PlausibleAddressFilter.h"

#include "match/StreamMatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every match of `text`, as the run's matcher finds it.
class MatchList : public MatchSink {
public:
    void matches(const std::string_view* addresses, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) FMatches.emplace_back(addresses[i]);
    }
    std::vector<std::string> FMatches;
};

std::vector<std::string> matchesOf(const std::string& text) {
    MatchList list;
    StreamMatcher matcher;
    matcher.feed(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), list);
    matcher.finish(list);
    return list.FMatches;
}

// What --plausible keeps of the matches of `text`, joined by blanks.
std::string keptFrom(const PlausibleAddressFilter& filter, const std::string& text) {
    std::string kept;
    for (const std::string& match : matchesOf(text)) {
        const std::string_view address = filter.plausible(match);
        if (address.empty()) continue;
        if (!kept.empty()) kept += ' ';
        kept += address;
    }
    return kept;
}

std::string repeated(char c, std::size_t times) { return std::string(times, c); }

}  // namespace

TEST(PlausibleAddressFilter, KeepsRealAddressesCleanedAndDropsTheRest) {
    const PlausibleAddressFilter filter;
    const std::string label63 = repeated('d', 63);
    const std::string local64 = repeated('l', 64);
    // A domain of 252 characters: 63 + 1 + 63 + 1 + 63 + 1 + 56 + ".com".
    const std::string domain252 =
        label63 + "." + label63 + "." + label63 + "." + repeated('e', 56) + ".com";
    const std::string domain190 = label63 + "." + label63 + "." + repeated('f', 58) + ".com";
    const struct {
        const char* name;
        std::string text;
        std::string kept;
    } cases[] = {
        {"plain address", "write to ann@example.org today", "ann@example.org"},
        {"second-level public suffix", "user@example.co.uk", "user@example.co.uk"},
        {"letter case is kept", "Ann.Lee@Example.ORG", "Ann.Lee@Example.ORG"},
        {"sentence's full stop", "mail bzip2-devel@sourceware.org.", "bzip2-devel@sourceware.org"},
        {"trailing punctuation run", "ann@example.org.-..", "ann@example.org"},
        {"trailing hyphens", "ann@example.org--", "ann@example.org"},
        {"leading dots and hyphens of the local part", "..-ann@example.org", "ann@example.org"},
        {"TeX macro name", "\\@ifnextchar", ""},
        {"TeX macro with a name before", "an\\AMC@box", ""},
        {"picture bytes", "\x89w@dH\x01", ""},
        {"static library symbol", "A@E", ""},
        {"retina file name", "icon@2x.png", ""},
        {"no public suffix", "user@localhost", ""},
        {"unknown one-letter top level", "a@b.c", ""},
        {"public suffix alone", "x@co.uk", ""},
        {"square brackets", "[ann@example.org]", "ann@example.org"},
        {"brackets with a sentence's end", "(see [ann@example.org].)", "ann@example.org"},
        {"backticks", "`ann@example.org`", "ann@example.org"},
        {"double quotes", "\"Ann\" <\"ann@example.org\">", "ann@example.org"},
        {"single quotes", "'ann@example.org'", "ann@example.org"},
        {"caret and backslash before", "^\\ann@example.org", "ann@example.org"},
        {"cut at the first foreign character of the domain", "ann@example.org]x.com", "ann@example.org"},
        {"cut at the last foreign character of the local part", "x]y`ann@example.org", "ann@example.org"},
        {"nothing left of the local part", "]@example.org", ""},
        {"nothing left of the domain", "ann@[example.org", ""},
        {"mailto link", "<a href=\"mailto:ann@example.org\">", "ann@example.org"},
        {"mailto with a query", "mailto:ann@example.org?subject=hi", "ann@example.org"},
        {"mailto in TeX", "\\href{mailto:ann@example.org}{ann}", "ann@example.org"},
        {"URL-encoded mailto keeps its leftover", "mailto%3Aann@example.org", "3Aann@example.org"},
        {"IPv4 literal", "root@192.168.0.1", ""},
        {"bracketed IP literal", "root@[192.168.0.1]", ""},
        {"IPv6-looking literal", "root@[IPv6:2001:db8::1]", ""},
        {"numeric last label", "root@host.123", ""},
        {"punycode top level", "user@example.xn--p1ai", "user@example.xn--p1ai"},
        {"punycode label", "user@xn--bcher-kva.de", "user@xn--bcher-kva.de"},
        {"doubled dot in the local part", "ann..lee@example.org", ""},
        {"dot before the at sign", "ann.@example.org", ""},
        {"doubled dot in the domain", "ann@example..org", ""},
        {"leading dot of the domain", "ann@.example.org", ""},
        {"label starting with a hyphen", "ann@-example.org", ""},
        {"label ending with a hyphen", "ann@example-.org", ""},
        {"inner label starting with a hyphen", "ann@mail.-example.org", ""},
        {"hyphen before the at sign", "ann-@example.org", "ann-@example.org"},
        {"label of 63 after others", "a@x." + label63 + ".org", "a@x." + label63 + ".org"},
        {"label of 64 after others", "a@x.d" + label63 + ".org", ""},
        {"underscore in the local part", "first_last@example.org", "first_last@example.org"},
        {"underscore in the domain", "ann@ex_ample.org", ""},
        {"local part of 64", local64 + "@example.org", local64 + "@example.org"},
        {"local part of 65", "l" + local64 + "@example.org", ""},
        {"label of 63", "a@" + label63 + ".org", "a@" + label63 + ".org"},
        {"label of 64", "a@d" + label63 + ".org", ""},
        {"domain of 252 behind one letter", "a@" + domain252, "a@" + domain252},
        {"domain of 253 makes the whole too long", "a@e" + domain252, ""},
        {"whole of 255", local64 + "@" + domain190, ""},
        {"whole of 254", local64.substr(1) + "@" + domain190, local64.substr(1) + "@" + domain190},
        {"wildcard suffix alone", "a@foo.ck", ""},
        {"below a wildcard suffix", "a@shop.foo.ck", "a@shop.foo.ck"},
        {"private suffix names a real domain", "a@github.io", "a@github.io"},
        {"several in one text", "a@x.org, b@co.uk and C@y.net.", "a@x.org C@y.net"},
        {"doubled dot behind a foreign byte", "a..b]ann@example.org", "ann@example.org"},
        {"doubled dot cut with the leading run", "]..ann@example.org", "ann@example.org"},
        {"doubled dot after the leading run", "]..a..nn@example.org", ""},
        {"a domain's verdict in any letter case", "x@Example.COM y@EXAMPLE.com z@2x.PNG w@2X.png v@EXAMPLE.COM",
         "x@Example.COM y@EXAMPLE.com v@EXAMPLE.COM"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(keptFrom(filter, row.text), row.kept) << row.name;
    }
}

TEST(PlausibleAddressFilter, CleanedFormIsThePartOfTheMatchKept) {
    const struct {
        const char* name;
        const char* match;
        const char* cleaned;
    } cases[] = {
        {"unchanged", "ann@example.org", "ann@example.org"},
        {"both ends", "-.ann@example.org.-", "ann@example.org"},
        {"a leading hyphen cut", "-ann@example.org", "ann@example.org"},
        {"doubled dot astride eight bytes of the local part", "abcdefg..h@example.org", ""},
        {"label starting with a hyphen astride eight bytes", "ann@example.-org", ""},
        {"a trailing hyphen cut", "ann@example.org-", "ann@example.org"},
        {"a blank kept: only the five bytes cut the local part", "a b@example.org", "a b@example.org"},
        {"a second at sign", "a@b@example.org", ""},
        {"nothing after the at sign", "ann@", ""},
        {"form only: an unknown suffix passes", "icon@2x.png", "icon@2x.png"},
        {"form only: a single label passes", "w@dH", "w@dH"},
        {"no at sign", "example.org", ""},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(PlausibleAddressFilter::cleaned(row.match), row.cleaned) << row.name;
    }
}
