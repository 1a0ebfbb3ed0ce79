#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

struct UCollator;  // ICU's (unicode/ucol.h), seen only by the collate sources

// ICU's sort keys of a list of addresses, the way to sort it when the ASCII
// tables cannot stand in for the collator (see AddressCollator). Serves as the
// source of SortByWindows (KeyRadixSort.h): window() reads a key 8 bytes at a
// time, less() is the whole order, ties broken by the lower-cased bytes.
class IcuSortKeys {
public:
    // Makes the keys of `addresses`, which must outlive this object, split
    // over `threads` threads (ICU allows const use of one collator from several
    // threads at once). An address longer than `longest` bytes gets no key:
    // less() has ICU compare it directly, which spares a key as large as the
    // address. Throws Failure(OutOfMemory) when ICU makes no key.
    IcuSortKeys(const UCollator* collator, std::span<const std::string_view> addresses, std::size_t longest,
                std::size_t threads);
    ~IcuSortKeys();
    IcuSortKeys(const IcuSortKeys&) = delete;
    IcuSortKeys& operator=(const IcuSortKeys&) = delete;

    // -1, 0 or +1 as ICU compares the two at the collator's strength, through
    // no sort key. Beyond INT32_MAX bytes, which ICU cannot take, only the
    // first INT32_MAX bytes count.
    static int compare(const UCollator* collator, std::string_view a, std::string_view b);

    bool hasKey(std::size_t index) const { return FKeys[index].bytes != nullptr; }
    // Bytes [8n, 8n + 8) of the key, big-endian, zeros past its end; 0 exactly
    // past the key's last byte but its closing NUL. Only for addresses with a key.
    std::uint64_t window(std::size_t index, std::size_t n) const;
    bool less(std::size_t a, std::size_t b) const;
    void prefetchItem(std::size_t index) const { __builtin_prefetch(&FKeys[index]); }
    void prefetchWindow(std::size_t index, std::size_t n) const {
        if (n * 8 < FKeys[index].length) __builtin_prefetch(FKeys[index].bytes + n * 8);
    }

private:
    struct Key {
        const std::uint8_t* bytes = nullptr;
        std::size_t length = 0;
    };
    class Arena;

    const UCollator* FCollator;
    std::span<const std::string_view> FAddresses;
    std::vector<Key> FKeys;
    std::vector<std::unique_ptr<Arena>> FArenas;
};
