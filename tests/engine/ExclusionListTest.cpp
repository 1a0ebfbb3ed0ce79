#include "ExclusionList.h"

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

}  // namespace

TEST(ExclusionList, LogicalLinesAreTheLinesAsTyped) {
    const struct {
        const char* name;
        std::string text;
        Lines expected;
    } cases[] = {
        {"default memo", "abuse\r\nspam\r\n.gov", {"abuse", "spam", ".gov"}},
        {"last empty line is not a line", "abuse\nspam\n", {"abuse", "spam"}},
        {"inner empty lines stay", "a\n\nb", {"a", "", "b"}},
        {"only the last empty line goes", "a\n\n", {"a", ""}},
        {"lone carriage returns split", "a\rb", {"a", "b"}},
        {"blanks are kept", " spam \n", {" spam "}},
        {"long line is not cut", std::string(5000, 'x'), {std::string(5000, 'x')}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ExclusionList::linesOf(c.text), c.expected) << c.name;
}

TEST(ExclusionList, ExcludesBySubstringIgnoringAsciiCase) {
    const struct {
        const char* name;
        Lines fragments;
        const char* address;
        bool excluded;
    } cases[] = {
        {"default: abuse", DefaultExclusionFragments(), "abuse@h.k", true},
        {"default: spam in another case", DefaultExclusionFragments(), "Info@SPAM.k", true},
        {"default: .gov", DefaultExclusionFragments(), "user@example.gov", true},
        {"default: ordinary address", DefaultExclusionFragments(), "j@h.k", false},
        {"fragment in upper case", {"Spam"}, "spam@x.k", true},
        {"leading blank matches nothing", {" spam"}, "spam@x.k", false},
        {"empty line excludes nothing", {"", ""}, "j@h.k", false},
        {"empty list keeps everything", {}, "spam@x.k", false},
        {"non-letters fold to themselves", {"[A]"}, "[a]@x", true},
        {"bracket is not a folded letter", {"{"}, "[@x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExclusionList(c.fragments).excludes(c.address), c.excluded) << c.name;
    }
}

TEST(ExclusionList, NewFragmentsReplaceTheOldOnes) {
    ExclusionList list({"spam"});
    list.setFragments({"abuse"});
    EXPECT_FALSE(list.excludes("spam@x.k"));
    EXPECT_TRUE(list.excludes("abuse@x.k"));
}
