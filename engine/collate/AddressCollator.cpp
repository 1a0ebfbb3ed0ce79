/*
 * Orders addresses for the result file, by ASCII weight tables when the locale allows and every
 * address is covered, otherwise by ICU. sort() fills one two-word record per address with a key
 * window and the address's index, sorts the records (SortByWindows over the tables, or the ICU
 * path with its unkeyed tail merged in), then reuses the same records to move the views into
 * place. compare() chooses tables or ICU for each pair. Every path breaks collator ties by the
 * lower-cased bytes, so sort() and compare() give one order.
 */
#include "collate/AddressCollator.h"

#include "base/AsciiCase.h"
#include "base/Failure.h"
#include "collate/IcuSortKeys.h"
#include "base/LargeMemory.h"
#include "base/ParallelParts.h"
#include "collate/KeyRadixSort.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

// The deleter of FCollator, so the collator is closed by ICU's own call when the AddressCollator
// goes.
void AddressCollator::Closer::operator()(UCollator* collator) const noexcept { ucol_close(collator); }

namespace {

using Records = std::vector<SortRecord, LargeAllocator<SortRecord>>;

// Start of slice `part` when `count` items are split into `parts` nearly equal slices; slice p
// ends where p + 1 starts, so the slices cover every index once. Example: count 10 in 3 parts
// gives starts 0, 3, 6 and end 10.
std::size_t sliceStart(std::size_t count, std::size_t parts, std::size_t part) { return count * part / parts; }

// The tables as the source of SortByWindows.
class TableSource {
public:
    // Holds a reference to the tables and a view of the list, so both must outlive the sort.
    TableSource(const AsciiCollationKeys& tables, std::span<const std::string_view> addresses)
        : FTables(tables), FAddresses(addresses) {}

    std::uint64_t window(std::size_t index, std::size_t n) const { return FTables.window(FAddresses[index], n); }
    void prefetchItem(std::size_t index) const { __builtin_prefetch(&FAddresses[index]); }
    void prefetchWindow(std::size_t index, std::size_t n) const { FTables.prefetch(FAddresses[index], n); }
    // Ties under the tables fall to the lower-cased bytes, as in AddressCollator::compare, so the
    // sorted order equals compare()'s.
    bool less(std::size_t a, std::size_t b) const {
        const int order = FTables.compare(FAddresses[a], FAddresses[b]);
        return (order != 0 ? order : CompareLowerCased(FAddresses[a], FAddresses[b])) < 0;
    }

private:
    const AsciiCollationKeys& FTables;
    std::span<const std::string_view> FAddresses;
};

// Fills one record per address with its first window; false, with the records
// half made, when an address holds a byte the tables lack.
bool recordByTables(const AsciiCollationKeys& tables, std::span<const std::string_view> addresses,
                    Records& records, std::size_t threads) {
    // Set false by any part that meets an uncovered address. That part stops at once, the others
    // finish their slices, and the caller then refills every record by ICU.
    std::atomic<bool> covered{true};
    const std::size_t count = addresses.size();
    RunParts(threads, [&](std::size_t part) {
        for (std::size_t i = sliceStart(count, threads, part); i < sliceStart(count, threads, part + 1); ++i) {
            if (!tables.covers(addresses[i])) {
                covered = false;
                return;
            }
            // The key is the address's first window of primary weights; the index is its place in
            // the unsorted list.
            records[i] = SortRecord{tables.window(addresses[i], 0), i};
        }
    });
    return covered;
}

// Sorts through ICU's sort keys; addresses without a key (the longest) are
// sorted apart and merged in.
void sortByIcuKeys(const UCollator* collator, std::size_t keyLimit, std::span<const std::string_view> addresses,
                   Records& records, std::size_t threads) {
    const IcuSortKeys keys(collator, addresses, keyLimit, threads);
    std::size_t keyed = 0;
    std::size_t unkeyed = addresses.size();
    // Keyed records fill the front in list order and unkeyed ones the back from the end down, so
    // together they take all `count` slots, overwriting anything recordByTables left.
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (keys.hasKey(i)) {
            records[keyed++] = SortRecord{keys.window(i, 0), i};
        } else {
            records[--unkeyed] = SortRecord{0, i};
        }
    }
    // Keyed records sort by window. The unkeyed tail sorts by the full comparison, and
    // inplace_merge joins the two sorted runs under the same less.
    SortByWindows(records.data(), records.data() + keyed, keys, threads);
    const auto less = [&keys](const SortRecord& x, const SortRecord& y) { return keys.less(x.index, y.index); };
    std::sort(records.begin() + static_cast<std::ptrdiff_t>(keyed), records.end(), less);
    std::inplace_merge(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(keyed), records.end(), less);
}

// Puts the addresses in the records' order. The records themselves hold the
// reordered list on the way (each record's two words take a view's pointer
// and length), so no second list is needed.
void placeInOrder(std::span<std::string_view> addresses, Records& records, std::size_t threads) {
    const std::size_t count = addresses.size();
    constexpr std::size_t kAhead = 16;
    // First pass: record i becomes the pointer and length of the address that belongs at i. This
    // pass only reads `addresses` and the second pass only writes them, so the two must stay
    // apart: run as one pass, a part could read an address that another part had already
    // overwritten.
    RunParts(threads, [&](std::size_t part) {
        const std::size_t end = sliceStart(count, threads, part + 1);
        for (std::size_t i = sliceStart(count, threads, part); i < end; ++i) {
            // records[i].index jumps around the list, so the address 16 records ahead is fetched
            // early to hide the cache miss. The bound keeps that look-ahead inside this part's
            // slice.
            if (i + kAhead < end) __builtin_prefetch(&addresses[records[i + kAhead].index]);
            const std::string_view address = addresses[records[i].index];
            records[i] = SortRecord{reinterpret_cast<std::uintptr_t>(address.data()), address.size()};
        }
    });
    RunParts(threads, [&](std::size_t part) {
        for (std::size_t i = sliceStart(count, threads, part); i < sliceStart(count, threads, part + 1); ++i) {
            addresses[i] = std::string_view(reinterpret_cast<const char*>(records[i].key), records[i].index);
        }
    });
}

}  // namespace

AddressCollator::AddressCollator(const std::string& localeId)
    : AddressCollator(localeId, Tuning{true, kIcuKeyLimit}) {}

AddressCollator::AddressCollator(const std::string& localeId, const Tuning& tuning)
    : FIcuKeyLimit(tuning.icuKeyLimit) {
    UErrorCode status = U_ZERO_ERROR;
    FCollator.reset(ucol_open(localeId.c_str(), &status));
    // An id that ICU cannot open falls back to the root collation; only when that fails too is it
    // an error.
    if (U_FAILURE(status) || !FCollator) {
        status = U_ZERO_ERROR;
        FCollator.reset(ucol_open("", &status));
    }
    if (U_FAILURE(status) || !FCollator) throw Failure(FailureKind::OutOfMemory, {});
    // Secondary strength ignores case. derive() refuses any other strength, so this must come
    // before it.
    ucol_setStrength(FCollator.get(), UCOL_SECONDARY);
    // derive() may give nothing (numeric ordering, a case level, tables that disagree with ICU),
    // which leaves FTables empty and every comparison to ICU.
    if (tuning.asciiTables) FTables = AsciiCollationKeys::derive(FCollator.get());
}

std::string AddressCollator::userLocaleId() {
    std::string value;
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* setting = std::getenv(name);
        if (setting && *setting) {
            value = setting;
            break;
        }
    }
    // When neither '.' nor '@' occurs, find_first_of gives npos and the whole value stays.
    value = value.substr(0, value.find_first_of(".@"));
    if (value == "C" || value == "POSIX") value.clear();
    return value;
}

int AddressCollator::compare(std::string_view a, std::string_view b) const {
    // The tables serve only when both addresses are covered; a single byte outside them sends the
    // pair to ICU.
    const int order = FTables && FTables->covers(a) && FTables->covers(b)
                          ? FTables->compare(a, b)
                          : IcuSortKeys::compare(FCollator.get(), a, b);
    return order != 0 ? order : CompareLowerCased(a, b);
}

int AddressCollator::compareTabled(std::string_view a, std::string_view b) const {
    // Dereferences FTables unchecked, so callers must have seen tabled() true for both addresses.
    const int order = FTables->compare(a, b);
    return order != 0 ? order : CompareLowerCased(a, b);
}

void AddressCollator::tabledKey(std::string_view address, std::string& key) const {
    key.clear();
    FTables->appendKey(address, key);
    // Weights are never 0: equal weights end at the same place, and the
    // lower-cased bytes break the tie as CompareLowerCased does.
    key += '\0';
    // Example: "Ab" and "aB" get the same weights and the same lower-cased tail, so their keys are
    // equal.
    const auto start = static_cast<std::ptrdiff_t>(key.size());
    key.append(address);
    std::transform(key.begin() + start, key.end(), key.begin() + start, AsciiLower);
}

void AddressCollator::sort(std::span<std::string_view> addresses) const {
    const std::size_t count = addresses.size();
    // Zero or one address needs no ordering, and no records are allocated.
    if (count < 2) return;
    const std::size_t threads = WorkerCountFor(count);
    Records records(count);
    // The table path needs every address covered; if one is not, the ICU path rebuilds all the
    // records.
    if (FTables && recordByTables(*FTables, addresses, records, threads)) {
        SortByWindows(records.data(), records.data() + count, TableSource(*FTables, addresses), threads);
    } else {
        sortByIcuKeys(FCollator.get(), FIcuKeyLimit, addresses, records, threads);
    }
    placeInOrder(addresses, records, threads);
}
