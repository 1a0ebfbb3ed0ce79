#include "collate/IcuSortKeys.h"

#include "base/AsciiCase.h"
#include "base/AsciiText.h"
#include "base/Failure.h"
#include "base/ParallelParts.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

constexpr std::size_t kInt32Max = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

// Replaces `key` with ICU's sort key of `address`, which must be at most
// INT32_MAX bytes. The key ends in a NUL byte, its only one, so keys of
// different lengths compare right byte by byte.
void makeSortKey(const UCollator* collator, std::string_view address, std::vector<std::uint8_t>& key) {
    const std::u16string text = WidenedToUtf16(address);
    std::size_t room = std::min(text.size() * 3 + 16, kInt32Max);
    for (;;) {
        key.resize(room);
        const std::int32_t needed = ucol_getSortKey(collator, text.data(), static_cast<std::int32_t>(text.size()),
                                                     key.data(), static_cast<std::int32_t>(room));
        if (needed <= 0) throw Failure(FailureKind::OutOfMemory, {});
        if (static_cast<std::size_t>(needed) <= room) {
            key.resize(static_cast<std::size_t>(needed));
            return;
        }
        room = static_cast<std::size_t>(needed);
    }
}

}  // namespace

// Holds many small keys in large blocks: no key moves once stored, and no
// block is copied to grow.
class IcuSortKeys::Arena {
public:
    const std::uint8_t* store(const std::vector<std::uint8_t>& key) {
        if (FBlocks.empty() || FUsed + key.size() > FBlocks.back().size()) {
            FBlocks.emplace_back(std::max(kBlockSize, key.size()));
            FUsed = 0;
        }
        std::uint8_t* place = FBlocks.back().data() + FUsed;
        std::memcpy(place, key.data(), key.size());
        FUsed += key.size();
        return place;
    }

private:
    static constexpr std::size_t kBlockSize = std::size_t{4} << 20;
    std::vector<std::vector<std::uint8_t>> FBlocks;
    std::size_t FUsed = 0;
};

IcuSortKeys::IcuSortKeys(const UCollator* collator, std::span<const std::string_view> addresses,
                         std::size_t longest, std::size_t threads)
    : FCollator(collator), FAddresses(addresses), FKeys(addresses.size()) {
    longest = std::min(longest, kInt32Max);
    const std::size_t parts = std::max<std::size_t>(threads, 1);
    for (std::size_t part = 0; part < parts; ++part) FArenas.push_back(std::make_unique<Arena>());
    const std::size_t count = addresses.size();
    RunParts(parts, [&](std::size_t part) {
        std::vector<std::uint8_t> key;
        for (std::size_t i = count * part / parts; i < count * (part + 1) / parts; ++i) {
            if (addresses[i].size() > longest) continue;
            makeSortKey(collator, addresses[i], key);
            FKeys[i] = Key{FArenas[part]->store(key), key.size()};
        }
    });
}

IcuSortKeys::~IcuSortKeys() = default;

int IcuSortKeys::compare(const UCollator* collator, std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult order =
        ucol_strcollUTF8(collator, a.data(), static_cast<std::int32_t>(std::min(a.size(), kInt32Max)), b.data(),
                         static_cast<std::int32_t>(std::min(b.size(), kInt32Max)), &status);
    if (U_FAILURE(status)) throw Failure(FailureKind::OutOfMemory, {});
    return static_cast<int>(order);
}

std::uint64_t IcuSortKeys::window(std::size_t index, std::size_t n) const {
    const Key& key = FKeys[index];
    const std::size_t from = n * 8;
    std::uint64_t window = 0;
    for (std::size_t k = from; k < from + 8; ++k) window = (window << 8) | (k < key.length ? key.bytes[k] : 0u);
    return window;
}

bool IcuSortKeys::less(std::size_t a, std::size_t b) const {
    const Key& x = FKeys[a];
    const Key& y = FKeys[b];
    int order = 0;
    if (x.bytes && y.bytes) {
        order = std::memcmp(x.bytes, y.bytes, std::min(x.length, y.length));
        if (order == 0 && x.length != y.length) order = x.length < y.length ? -1 : 1;
    } else {
        order = compare(FCollator, FAddresses[a], FAddresses[b]);
    }
    if (order == 0) order = CompareLowerCased(FAddresses[a], FAddresses[b]);
    return order < 0;
}
