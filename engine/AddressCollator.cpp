#include "AddressCollator.h"

#include "AsciiCase.h"
#include "Failure.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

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
    appendSortKey(address, key);
    return key;
}

void AddressCollator::appendSortKey(std::string_view address, std::vector<std::uint8_t>& keys) const {
    const std::u16string text = widened(address);
    const auto length = static_cast<int32_t>(text.size());
    const std::size_t start = keys.size();
    std::size_t room = text.size() * 3 + 16;
    for (;;) {
        keys.resize(start + room);
        const int32_t needed = ucol_getSortKey(FCollator.get(), text.data(), length,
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
    struct Record {
        std::uint64_t prefix;   // the key's first 8 bytes, big-endian: most comparisons end here
        std::uint64_t keyOffset;
        std::uint32_t keyLength;
        std::uint32_t index;
    };
    std::vector<std::uint8_t> keys;
    std::vector<Record> records;
    records.reserve(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::size_t offset = keys.size();
        appendSortKey(addresses[i], keys);
        const std::size_t length = keys.size() - offset;
        std::uint64_t prefix = 0;
        for (std::size_t k = 0; k < 8; ++k) {
            prefix = (prefix << 8) | (k < length ? keys[offset + k] : 0u);
        }
        records.push_back({prefix, offset, static_cast<std::uint32_t>(length),
                           static_cast<std::uint32_t>(i)});
    }
    std::sort(records.begin(), records.end(), [&](const Record& x, const Record& y) {
        if (x.prefix != y.prefix) return x.prefix < y.prefix;
        const std::size_t common = std::min(x.keyLength, y.keyLength);
        const int byKey = std::memcmp(keys.data() + x.keyOffset, keys.data() + y.keyOffset, common);
        if (byKey != 0) return byKey < 0;
        if (x.keyLength != y.keyLength) return x.keyLength < y.keyLength;
        return compareLowerCased(addresses[x.index], addresses[y.index]) < 0;
    });
    std::vector<std::string_view> ordered;
    ordered.reserve(addresses.size());
    for (const Record& record : records) ordered.push_back(addresses[record.index]);
    addresses.swap(ordered);
}
