#include "collect/ShownNames.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace {

// Recent hashes are merged into the sorted ones in batches of this many:
// 8 bytes a name, and a merge's cost spread over the batch.
constexpr std::size_t kMergeBatch = std::size_t{1} << 16;

}  // namespace

bool ShownNames::seen(std::uint64_t hash) {
    if (std::binary_search(FSorted.begin(), FSorted.end(), hash)) return true;
    if (!FRecent.insert(hash).second) return true;
    if (FRecent.size() >= kMergeBatch) {
        const std::size_t middle = FSorted.size();
        FSorted.insert(FSorted.end(), FRecent.begin(), FRecent.end());
        std::sort(FSorted.begin() + static_cast<std::ptrdiff_t>(middle), FSorted.end());
        std::inplace_merge(FSorted.begin(), FSorted.begin() + static_cast<std::ptrdiff_t>(middle), FSorted.end());
        FRecent.clear();
    }
    return false;
}

bool ShownNames::add(const std::string& name) {
    if (seen(std::hash<std::string_view>{}(name))) return false;
    ++FCount;
    if (FShown.size() < kSummaryNamesShown) FShown.push_back(name);
    return true;
}
