#include "AddressCollator.h"

#include "AsciiCase.h"
#include "Failure.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

namespace {

int compareLowerCased(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
        const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Addresses are ASCII, so widening each byte is their exact UTF-16 form.
std::u16string widened(std::string_view address) {
    return std::u16string(address.begin(), address.end());
}

// Holds many small sort keys in large blocks: no key moves once stored, and
// no block is copied to grow.
class KeyArena {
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

}  // namespace

AddressCollator::AddressCollator(const std::string& localeId) {
    UErrorCode status = U_ZERO_ERROR;
    FCollator.reset(ucol_open(localeId.c_str(), &status));
    if (U_FAILURE(status) || !FCollator) {
        status = U_ZERO_ERROR;
        FCollator.reset(ucol_open("", &status));
    }
    if (U_FAILURE(status) || !FCollator) throw Failure("Out of memory");
    ucol_setStrength(FCollator.get(), UCOL_SECONDARY);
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
    value = value.substr(0, value.find_first_of(".@"));
    if (value == "C" || value == "POSIX") value.clear();
    return value;
}

std::vector<std::uint8_t> AddressCollator::sortKey(std::string_view address) const {
    std::vector<std::uint8_t> key;
    appendSortKey(FCollator.get(), address, key);
    return key;
}

void AddressCollator::appendSortKey(const UCollator* collator, std::string_view address,
                                    std::vector<std::uint8_t>& keys) {
    const std::u16string text = widened(address);
    const auto length = static_cast<int32_t>(text.size());
    const std::size_t start = keys.size();
    std::size_t room = text.size() * 3 + 16;
    for (;;) {
        keys.resize(start + room);
        const int32_t needed = ucol_getSortKey(collator, text.data(), length,
                                               keys.data() + start, static_cast<int32_t>(room));
        if (needed <= 0) throw Failure("Out of memory");
        if (static_cast<std::size_t>(needed) <= room) {
            // The key ends in a NUL byte, which makes keys of different
            // lengths compare correctly byte by byte.
            keys.resize(start + static_cast<std::size_t>(needed));
            return;
        }
        room = static_cast<std::size_t>(needed);
    }
}

int AddressCollator::compare(std::string_view a, std::string_view b) const {
    const std::vector<std::uint8_t> keyA = sortKey(a);
    const std::vector<std::uint8_t> keyB = sortKey(b);
    const int byKey = std::memcmp(keyA.data(), keyB.data(), std::min(keyA.size(), keyB.size()));
    if (byKey != 0) return byKey < 0 ? -1 : 1;
    if (keyA.size() != keyB.size()) return keyA.size() < keyB.size() ? -1 : 1;
    return compareLowerCased(a, b);
}

void AddressCollator::sort(std::vector<std::string_view>& addresses) const {
    // One record per address. The key's first 16 bytes ride in the record, so
    // most comparisons never reach the key itself.
    struct Record {
        std::uint64_t prefix[2];
        const std::uint8_t* key;
        std::uint32_t keyLength;
        std::uint32_t index;
    };
    const std::size_t count = addresses.size();
    std::vector<Record> records(count);

    // Sort keys are the costly part: the slices are keyed in parallel, each
    // with a collator of its own (a collator is not for concurrent use).
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t slices = count < 100000 ? 1 : std::min<std::size_t>(hardware, 8);
    std::vector<KeyArena> keys(slices);
    std::vector<std::exception_ptr> failures(slices);
    const auto keySlice = [&](std::size_t slice, const UCollator* collator) {
        try {
            std::vector<std::uint8_t> key;
            for (std::size_t i = count * slice / slices; i < count * (slice + 1) / slices; ++i) {
                key.clear();
                appendSortKey(collator, addresses[i], key);
                Record& record = records[i];
                record.key = keys[slice].store(key);
                record.keyLength = static_cast<std::uint32_t>(key.size());
                record.index = static_cast<std::uint32_t>(i);
                for (std::size_t half = 0; half < 2; ++half) {
                    std::uint64_t prefix = 0;
                    for (std::size_t k = half * 8; k < half * 8 + 8; ++k) {
                        prefix = (prefix << 8) | (k < key.size() ? key[k] : 0u);
                    }
                    record.prefix[half] = prefix;
                }
            }
        } catch (...) {
            failures[slice] = std::current_exception();
        }
    };
    // Every clone exists before the first thread starts, so nothing can
    // throw past a running thread.
    std::vector<std::unique_ptr<UCollator, Closer>> clones;
    for (std::size_t slice = 1; slice < slices; ++slice) {
        UErrorCode status = U_ZERO_ERROR;
        clones.emplace_back(ucol_clone(FCollator.get(), &status));
        if (U_FAILURE(status) || !clones.back()) throw Failure("Out of memory");
    }
    std::vector<std::thread> workers;
    for (std::size_t slice = 1; slice < slices; ++slice) {
        try {
            workers.emplace_back(keySlice, slice, clones[slice - 1].get());
        } catch (const std::system_error&) {
            keySlice(slice, clones[slice - 1].get());  // no thread to be had: key it here
        }
    }
    keySlice(0, FCollator.get());
    for (std::thread& worker : workers) worker.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }

    std::sort(records.begin(), records.end(), [&](const Record& x, const Record& y) {
        if (x.prefix[0] != y.prefix[0]) return x.prefix[0] < y.prefix[0];
        if (x.prefix[1] != y.prefix[1]) return x.prefix[1] < y.prefix[1];
        const int byKey = std::memcmp(x.key, y.key, std::min(x.keyLength, y.keyLength));
        if (byKey != 0) return byKey < 0;
        if (x.keyLength != y.keyLength) return x.keyLength < y.keyLength;
        return compareLowerCased(addresses[x.index], addresses[y.index]) < 0;
    });
    keys.clear();
    std::vector<std::string_view> ordered;
    ordered.reserve(count);
    for (const Record& record : records) ordered.push_back(addresses[record.index]);
    addresses.swap(ordered);
}
