#include "collate/AddressCollator.h"
#include "collect/ResultList.h"
#include "collect/ResultPartitions.h"
#include "collect/SpillMerge.h"
#include "match/ExclusionList.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

// An address, its match count and its first place, as a list gives them out.
using Row = std::tuple<std::string, std::uint64_t, std::uint32_t>;

struct Match {
    std::uint32_t place;
    std::string address;
};

// Matches over a small set of addresses met again and again in any letter
// case, so runs spilled apart share many of them. `pieces` make up the
// parts before and after '@'.
std::vector<Match> makeMatches(unsigned seed, std::size_t distinct, std::size_t count,
                               const std::vector<std::string>& pieces) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 4);
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i < distinct; ++i) {
        std::string address;
        for (int n = length(random); n > 0; --n) address += pieces[piece(random)];
        address += '@';
        for (int n = length(random); n > 0; --n) address += pieces[piece(random)];
        addresses.push_back(address);
    }
    std::uniform_int_distribution<std::size_t> pick(0, distinct - 1);
    std::bernoulli_distribution flip(0.3);
    std::vector<Match> matches;
    for (std::size_t i = 0; i < count; ++i) {
        std::string address = addresses[pick(random)];
        for (char& c : address) {
            if (std::isalpha(static_cast<unsigned char>(c)) && flip(random)) c = static_cast<char>(c ^ 0x20);
        }
        matches.push_back(Match{static_cast<std::uint32_t>(1 + i / 97), address});
    }
    return matches;
}

// What one list in memory gives: the reference.
std::vector<Row> inOneList(const std::string& locale, const std::vector<Match>& matches,
                           const ExclusionList& exclusions) {
    ResultList list(true);
    for (const Match& match : matches) {
        list.setPlace(match.place);
        const std::string_view view = match.address;
        list.addBatch(&view, 1, [&](std::string_view address) { return !exclusions.excludes(address); },
                      [] { return true; });
    }
    const AddressCollator collator(locale);
    std::vector<Row> rows;
    for (const std::string_view entry : list.finish(collator)) {
        const EntryTally tally = list.tallyOf(entry);
        rows.emplace_back(std::string(entry), tally.matches, tally.firstPlace);
    }
    return rows;
}

struct Outcome {
    std::vector<Row> rows;
    std::size_t runs = 0;
    std::string text;  // the result file's text, when it was merged
};

// The same matches through partitions with a budget, fed in batches of 50
// with the place of each match set before it.
Outcome inPartitions(const std::string& locale, const std::vector<Match>& matches, const ExclusionList& exclusions,
                     std::size_t partitions, std::size_t budget, std::size_t maxOpenRuns) {
    ResultPartitions list(ResultPartitions::Options{partitions, budget, true, locale, maxOpenRuns});
    std::vector<std::string_view> views;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        list.setPlace(matches[i].place);
        views.push_back(matches[i].address);
        if (views.size() == 50 || i + 1 == matches.size() || matches[i + 1].place != matches[i].place) {
            list.add(views.data(), views.size(), exclusions, [] { return true; });
            views.clear();
        }
    }
    list.waitIdle();
    Outcome outcome;
    outcome.runs = list.runsSpilled();
    const AddressCollator collator(locale);
    if (!list.spilled()) {
        for (const std::string_view entry : list.finish(collator)) {
            const EntryTally tally = list.tallyOf(entry);
            outcome.rows.emplace_back(std::string(entry), tally.matches, tally.firstPlace);
        }
        return outcome;
    }
    const std::unique_ptr<SpillMerge> merge = list.finishMerge(collator);
    EXPECT_TRUE(merge->forEach([&](std::string_view address, const EntryTally& tally) {
        outcome.rows.emplace_back(std::string(address), tally.matches, tally.firstPlace);
        outcome.text += std::string(address) + "\r\n";
        return true;
    }));
    EXPECT_EQ(merge->count(), outcome.rows.size());
    return outcome;
}

}  // namespace

// Whatever the budget, the partitions and the runs merged at once, the
// result and its tallies are those of one list in memory: spilled runs and
// the rest merge into each address once, in the form met first, with its
// matches summed and its first place. Danish takes "aa" as one letter but
// "aA" as two, so there forms of one address are no neighbours in the
// order; the root locale has no such contraction.
TEST(ResultPartitions, AnyBudgetGivesWhatOneListGives) {
    const std::vector<std::string> plain = {"anna", "Bert", "c", "dora-", ".e", "0", "xavier", "Yz"};
    const std::vector<std::string> danish = {"aa", "Aase", "k", "-", "Aa", "ole", "b", "A"};
    const ExclusionList exclusions({"yzy", "AAAK"});
    // Budgets in bytes: the list holds an entry's bytes, 16 bytes for
    // sorting it and its table's slots; below a few MiB it has half the
    // budget, the merges' buffers the rest. The largest budget at which the
    // list still spills makes it spill once, near the end.
    const struct {
        const char* name;
        std::size_t partitions;
        std::size_t budget;  // 0: the largest at which the list spills
        std::size_t maxOpenRuns;
        std::size_t fewestRuns;
        std::size_t mostRuns;
    } rows[] = {
        {"no budget", 1, SIZE_MAX, 0, 0, 0},
        {"no budget, two partitions", 2, SIZE_MAX, 0, 0, 0},
        {"a budget it stays within", 3, std::size_t{8} << 20, 0, 0, 0},
        {"one spill, late", 1, 0, 0, 1, 1},
        {"several spills", 1, 100000, 0, 2, 8},
        {"several spills in two partitions", 2, 120000, 0, 2, 30},
        {"many spills", 1, 2000, 0, 40, SIZE_MAX},
        {"many spills in four partitions", 4, 8000, 0, 40, SIZE_MAX},
        {"more runs than one pass opens", 2, 4000, 3, 40, SIZE_MAX},
    };
    for (const std::size_t danishLocale : {std::size_t{0}, std::size_t{1}}) {
        const std::string locale = danishLocale ? "da_DK" : "";
        const std::vector<std::string>& pieces = danishLocale ? danish : plain;
        const std::vector<Match> matches = makeMatches(locale.empty() ? 5 : 6, 1500, 6000, pieces);
        const std::vector<Row> expected = inOneList(locale, matches, exclusions);
        ASSERT_GT(expected.size(), 1000u);
        std::size_t spills = 1000;     // a budget at which the list spills
        std::size_t holds = 1u << 22;  // one at which it does not
        while (holds - spills > 64) {
            const std::size_t budget = (spills + holds) / 2;
            (inPartitions(locale, matches, exclusions, 1, budget, 0).runs > 0 ? spills : holds) = budget;
        }
        for (const auto& row : rows) {
            const std::size_t budget = row.budget != 0 ? row.budget : spills;
            const Outcome outcome =
                inPartitions(locale, matches, exclusions, row.partitions, budget, row.maxOpenRuns);
            const std::string name = std::string(row.name) + " (locale \"" + locale + "\")";
            EXPECT_EQ(outcome.rows, expected) << name;
            EXPECT_GE(outcome.runs, row.fewestRuns) << name;
            EXPECT_LE(outcome.runs, row.mostRuns) << name;
        }
    }
}
