#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <unordered_set>
#include <vector>

// How many names a list of the summary shows; "and N more" tells the rest.
inline constexpr std::size_t kSummaryNamesShown = 1000;

// Names of one kind that a run's summary lists (files and members read in
// part), each counted once: the first kSummaryNamesShown are kept as
// written, the rest only as 64-bit hashes, which is all that counting them
// once needs. A container that names a million members costs megabytes,
// not its names; two names would have to share a hash (about one chance in
// 10^7 among a million) to be counted as one.
class ShownNames {
public:
    ShownNames() = default;
    // The names of a list, added in order.
    ShownNames(std::initializer_list<std::string> names) {
        for (const std::string& name : names) add(name);
    }
    ShownNames(const std::vector<std::string>& names) {
        for (const std::string& name : names) add(name);
    }

    // `name` is met; false when it was met before.
    bool add(const std::string& name);

    // The first names met, at most kSummaryNamesShown, in the order met.
    const std::vector<std::string>& shown() const { return FShown; }
    // Every name met, each once.
    std::size_t count() const { return FCount; }
    bool empty() const { return FCount == 0; }

private:
    // Whether `hash` was met before; notes it.
    bool seen(std::uint64_t hash);

    std::vector<std::string> FShown;
    std::vector<std::uint64_t> FSorted;           // hashes met, merged in batches
    std::unordered_set<std::uint64_t> FRecent;    // hashes met since the last merge
    std::size_t FCount = 0;
};
