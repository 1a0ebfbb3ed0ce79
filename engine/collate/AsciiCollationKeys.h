#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct UCollator;  // ICU's (unicode/ucol.h), seen only by the collate sources

// The order an ICU collator at secondary strength gives addresses, held as
// small tables taken from ICU once: each byte an address may hold ('-', '.',
// '0'-'9', '@', 'A'-'z') and each contraction of them the locale defines
// (Danish "aa", Czech "ch") maps to its collation elements, whose primary and
// secondary weights are renumbered densely. Comparing or keying an address then
// takes no ICU call and works at any length. Immutable once made, so it may be
// used from several threads at once.
class AsciiCollationKeys {
public:
    // The tables for `collator`, which must be at secondary strength; nullopt
    // when they cannot reproduce its order: numeric ordering or a case level is
    // on, an element has a secondary weight without a primary one, an expansion
    // holds an element that no single byte or contraction has, or ICU compares
    // some probe string differently (every string of one or two such bytes,
    // each contraction beside every byte, and strings made of the bytes that
    // contractions use).
    static std::optional<AsciiCollationKeys> derive(const UCollator* collator);

    // Whether every byte of `address` is one the tables hold: one an
    // address may hold.
    static bool covers(std::string_view address);

    // -1, 0 or +1 as ICU compares the two at secondary strength. Both must be
    // covered.
    int compare(std::string_view a, std::string_view b) const;

    // Appends to `key` the weights of a covered address as bytes, each 1 or
    // more: its primary weights, then (where secondary weights can differ)
    // a 0 and its secondary weights in the order compared. Two keys compared
    // as byte strings (a shorter prefix first) order as compare() does, so
    // a caller comparing an address many times makes its key once.
    void appendKey(std::string_view address, std::string& key) const;

    // The primary weights number [n * w, (n + 1) * w) of a covered address,
    // for a w of 8 or more fixed per collator, packed into an integer: integer
    // order is the order of those weights, a weight past the end counting below
    // every weight. 0 exactly when the address has no primary weight from number
    // n * w on.
    std::uint64_t window(std::string_view address, std::size_t n) const;

    // Starts loading the part of `address` that window(address, n) reads.
    void prefetch(std::string_view address, std::size_t n) const {
        if (FOneElementPerByte && n * FWindowLength < address.size()) {
            __builtin_prefetch(address.data() + n * FWindowLength);
        } else {
            __builtin_prefetch(address.data());
        }
    }

private:
    // One collation element that counts: both weights are 1 or more.
    struct Element {
        std::uint8_t primary;
        std::uint8_t secondary;
    };
    // A byte or a contraction: its elements are FElements[first, first + count).
    struct Unit {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        std::uint32_t length = 1;
    };
    struct Contraction {
        std::string text;
        std::uint32_t unit;
    };
    class Cursor;

    AsciiCollationKeys() = default;
    // The unit ICU takes at `position`: the longest contraction there, else the byte.
    const Unit& unitAt(std::string_view text, std::size_t position) const;
    int compareSecondaries(std::string_view a, std::string_view b) const;
    bool agreesWithIcu(const UCollator* collator) const;

    std::vector<Element> FElements;
    std::vector<Unit> FUnits;                  // one per byte, then one per contraction
    std::array<std::uint32_t, 256> FByteUnit{};  // valid where covers()
    std::vector<Contraction> FContractions;    // by first byte, longest first
    std::array<std::uint32_t, 257> FContractionsFrom{};  // by first byte: [from[b], from[b + 1])
    // For a byte that starts no contraction and is one element: that
    // element's index; else -1.
    std::array<std::int32_t, 256> FPlainElement{};
    // Every byte is one unit of one element, and no contraction exists: a
    // byte's primary weight is FBytePrimary[byte].
    bool FOneElementPerByte = false;
    std::array<std::uint8_t, 256> FBytePrimary{};
    bool FSecondariesMatter = false;   // some two elements differ in secondary weight
    bool FBackwardSecondaries = false;  // secondary weights compared from the end (French)
    // A window is the sum of weight i times FPlaceValue[i]: the digits of a
    // number in base (number of primary weights + 1), scaled to spread over
    // the 64 bits. Sums, unlike Horner's rule, need no multiplication to wait
    // for another.
    std::size_t FWindowLength = 0;
    std::array<std::uint64_t, 64> FPlaceValue{};
};
