/*
 * Derives, from an ICU collator, tables that reproduce its secondary-strength order for strings of
 * address bytes, then orders, keys and packs addresses by those tables without calling ICU.
 * derive() collects the collation elements of each single byte and of each contraction those bytes
 * form. It maps their sort-key levels to dense one-byte ranks and builds units (a byte or a
 * contraction with its elements) with lookups by first byte. It then checks the result against ICU
 * on probe strings and gives nothing on any disagreement. Cursor walks a text unit by unit,
 * longest contraction first; compare(), compareSecondaries(), appendKey() and window() read
 * elements through it or, when each byte has exactly one element, straight from FBytePrimary.
 */
#include "collate/AsciiCollationKeys.h"

#include "base/AsciiText.h"

#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>

#include <algorithm>
#include <compare>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <utility>

namespace {

// The bytes an address is made of.
std::string addressBytes() {
    // The 71 bytes an address may hold: '-', '.', '@', the digits and 'A' through 'z', a range
    // that includes '[' to '`' between the two cases. covers() tests the same set.
    std::string bytes = "-.@";
    for (char c = '0'; c <= '9'; ++c) bytes += c;
    for (char c = 'A'; c <= 'z'; ++c) bytes += c;
    return bytes;
}

struct ElementsCloser {
    void operator()(UCollationElements* elements) const noexcept { ucol_closeElements(elements); }
};
struct CollatorCloser {
    void operator()(UCollator* collator) const noexcept { ucol_close(collator); }
};
struct SetCloser {
    void operator()(USet* set) const noexcept { uset_close(set); }
};

// A collation element as ICU's element iterator gives it, tertiary weight left out.
struct RawElement {
    std::uint32_t primary;
    std::uint32_t secondary;
    // The defaulted ordering, primary first, lets RawElement key the std::map in derive().
    auto operator<=>(const RawElement&) const = default;
};

// The levels of a sort key at secondary strength: primary bytes, secondary bytes.
using KeyLevels = std::pair<std::string, std::string>;

constexpr std::int32_t kNoMoreElements = -1;  // UCOL_NULLORDER

// ICU's collation elements of `text`, the completely ignorable ones left out.
// The iterator hands out 32-bit halves; a half whose low byte has both top
// bits set continues the element before it with the low bytes of its weights.
std::optional<std::vector<RawElement>> rawElementsOf(const UCollator* collator, std::string_view text) {
    const std::u16string wide = WidenedToUtf16(text);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UCollationElements, ElementsCloser> elements(
        ucol_openElements(collator, wide.data(), static_cast<std::int32_t>(wide.size()), &status));
    if (U_FAILURE(status) || !elements) return std::nullopt;
    std::vector<RawElement> result;
    for (;;) {
        const std::int32_t half = ucol_next(elements.get(), &status);
        if (U_FAILURE(status)) return std::nullopt;
        if (half == kNoMoreElements) break;
        const auto bits = static_cast<std::uint32_t>(half);
        // A continuation half: its top 16 bits are the primary's low 16 bits, and its second byte
        // is the secondary's low byte. With no element before it, the stream cannot be read, and
        // nothing is returned.
        if ((bits & 0xC0u) == 0xC0u) {
            if (result.empty()) return std::nullopt;
            result.back().primary |= bits >> 16;
            result.back().secondary |= (bits >> 8) & 0xFFu;
        } else {
            // A first half: the primary's high 16 bits, and the secondary byte moved up one place
            // to leave room for a continuation's low byte.
            result.push_back({bits & 0xFFFF0000u, ((bits >> 8) & 0xFFu) << 8});
        }
    }
    // Elements with neither a primary nor a secondary weight count for nothing at this strength.
    std::erase_if(result, [](const RawElement& e) { return e.primary == 0 && e.secondary == 0; });
    return result;
}

std::optional<KeyLevels> keyLevelsOf(const UCollator* collator, std::string_view text) {
    const std::u16string wide = WidenedToUtf16(text);
    std::uint8_t key[256];
    const std::int32_t length = ucol_getSortKey(collator, wide.data(), static_cast<std::int32_t>(wide.size()),
                                                key, static_cast<std::int32_t>(sizeof key));
    // ucol_getSortKey returns the length it needs, counting the closing 00, so a key longer than
    // 256 bytes gives nothing rather than a truncated key.
    if (length <= 0 || static_cast<std::size_t>(length) > sizeof key) return std::nullopt;
    // Primary bytes, 01, secondary bytes, 00; neither level holds a 01 or 00.
    const std::uint8_t* begin = key;
    const std::uint8_t* end = begin + length - 1;
    const std::uint8_t* separator = std::find(begin, end, std::uint8_t{1});
    // Exactly one 01 must separate the two levels. If there is none, or there is a second one, the
    // key is not two levels and nothing is returned.
    if (separator == end || std::find(separator + 1, end, std::uint8_t{1}) != end) return std::nullopt;
    return KeyLevels{std::string(begin, separator), std::string(separator + 1, end)};
}

// The strings of `set` made only of `bytes`, added to `result`.
bool addStringsOver(const USet* set, const std::string& bytes, std::vector<std::string>& result) {
    std::vector<UChar> text(64);
    const std::int32_t items = uset_getItemCount(set);
    for (std::int32_t i = 0; i < items; ++i) {
        UChar32 start = 0;
        UChar32 end = 0;
        UErrorCode status = U_ZERO_ERROR;
        std::int32_t length =
            uset_getItem(set, i, &start, &end, text.data(), static_cast<std::int32_t>(text.size()), &status);
        // The 64-unit buffer may be too short for a string item. ICU then reports the length it
        // needs, and the item is read again into a buffer of that size.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            text.resize(static_cast<std::size_t>(length));
            status = U_ZERO_ERROR;
            length = uset_getItem(set, i, &start, &end, text.data(), length, &status);
        }
        if (U_FAILURE(status)) return false;
        if (length < 2) continue;  // a range of code points, no string
        std::string narrow;
        for (std::int32_t k = 0; k < length; ++k) {
            const UChar c = text[static_cast<std::size_t>(k)];
            // Stops at the first unit outside `bytes`; the string is kept only if every unit was
            // taken.
            if (c >= 0x80 || bytes.find(static_cast<char>(c)) == std::string::npos) break;
            narrow += static_cast<char>(c);
        }
        if (narrow.size() == static_cast<std::size_t>(length)) result.push_back(narrow);
    }
    return true;
}

// The contractions and prefix contexts of the root collation made only of
// `bytes`: asked once per process, as the question takes ICU a while.
const std::optional<std::vector<std::string>>& rootContractionsOver(const std::string& bytes) {
    // Built on the first call only; a function-local static makes that one initialisation
    // thread-safe. The `bytes` of that first call decide the result for the whole process, and
    // every call here passes addressBytes().
    static const std::optional<std::vector<std::string>> contractions =
        [&]() -> std::optional<std::vector<std::string>> {
        UErrorCode status = U_ZERO_ERROR;
        const std::unique_ptr<UCollator, CollatorCloser> root(ucol_open("", &status));
        const std::unique_ptr<USet, SetCloser> set(uset_openEmpty());
        if (U_FAILURE(status) || !root || !set) return std::nullopt;
        // With the prefix flag true, prefix contexts join the contractions in the set; expansions
        // are not asked for.
        ucol_getContractionsAndExpansions(root.get(), set.get(), nullptr, true, &status);
        std::vector<std::string> result;
        if (U_FAILURE(status) || !addStringsOver(set.get(), bytes, result)) return std::nullopt;
        return result;
    }();
    return contractions;
}

// The contractions and prefix contexts of the collator made only of `bytes`:
// the root's and those its tailoring adds.
std::optional<std::vector<std::string>> contractionsOver(const UCollator* collator, const std::string& bytes) {
    const std::optional<std::vector<std::string>>& root = rootContractionsOver(bytes);
    if (!root) return std::nullopt;
    std::vector<std::string> result = *root;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<USet, SetCloser> tailored(ucol_getTailoredSet(collator, &status));
    if (U_FAILURE(status) || !tailored || !addStringsOver(tailored.get(), bytes, result)) return std::nullopt;
    // Sorted and made unique, since the tailored set may list again a string the root already
    // gave.
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

}  // namespace

// Walks a text's elements in order, keeping the rest of the current unit's elements as FNext to
// FEnd. It refers to the keys and the text, which must outlive it, and the text's bytes must be
// address bytes.
class AsciiCollationKeys::Cursor {
public:
    Cursor(const AsciiCollationKeys& keys, std::string_view text) : FKeys(keys), FText(text) {}

    // The text's next element; nullptr after the last.
    const Element* next() {
        // Loops because a unit may have no elements (an ignorable byte or contraction); such a
        // unit is stepped over.
        while (FNext == FEnd) {
            if (FPosition >= FText.size()) return nullptr;
            // Fast path: a byte with one element and no contraction starting with it yields that
            // element without a unit lookup.
            const std::int32_t plain = FKeys.FPlainElement[static_cast<unsigned char>(FText[FPosition])];
            if (plain >= 0) {
                ++FPosition;
                return FKeys.FElements.data() + plain;
            }
            const Unit& unit = FKeys.unitAt(FText, FPosition);
            FPosition += unit.length;
            FNext = FKeys.FElements.data() + unit.first;
            FEnd = FNext + unit.count;
        }
        return FNext++;
    }

private:
    const AsciiCollationKeys& FKeys;
    std::string_view FText;
    std::size_t FPosition = 0;
    const Element* FNext = nullptr;
    const Element* FEnd = nullptr;
};

std::optional<AsciiCollationKeys> AsciiCollationKeys::derive(const UCollator* collator) {
    UErrorCode status = U_ZERO_ERROR;
    // The tables model only secondary strength without numeric ordering or a case level. `status`
    // collects the errors of both attribute calls and is tested last.
    if (ucol_getStrength(collator) != UCOL_SECONDARY ||
        ucol_getAttribute(collator, UCOL_NUMERIC_COLLATION, &status) != UCOL_OFF ||
        ucol_getAttribute(collator, UCOL_CASE_LEVEL, &status) != UCOL_OFF || U_FAILURE(status)) {
        return std::nullopt;
    }
    const std::string bytes = addressBytes();
    const std::optional<std::vector<std::string>> contractions = contractionsOver(collator, bytes);
    if (!contractions) return std::nullopt;

    // Every unit's elements; the weights of an element as sort keys write them,
    // taken from the units that consist of that one element.
    std::vector<std::string> texts;
    // Texts 0 to 70 are the single bytes in addressBytes() order, then the contractions, so a
    // text's index is also its unit's index; FByteUnit and FContractions rely on this.
    for (char byte : bytes) texts.emplace_back(1, byte);
    texts.insert(texts.end(), contractions->begin(), contractions->end());
    std::vector<std::vector<RawElement>> rawElements;
    std::map<RawElement, KeyLevels> levelsOf;
    for (const std::string& text : texts) {
        std::optional<std::vector<RawElement>> raw = rawElementsOf(collator, text);
        if (!raw) return std::nullopt;
        // Only a text of one element shows that element's key levels. An element seen in two such
        // texts must have the same levels both times.
        if (raw->size() == 1) {
            const std::optional<KeyLevels> levels = keyLevelsOf(collator, text);
            if (!levels) return std::nullopt;
            const auto [known, added] = levelsOf.emplace(raw->front(), *levels);
            if (!added && known->second != *levels) return std::nullopt;
        }
        rawElements.push_back(std::move(*raw));
    }

    // Dense weights, 1 and up, in the order of the sort key bytes.
    std::set<std::string> primaries;
    std::set<std::string> secondaries;
    for (const auto& [raw, levels] : levelsOf) {
        // An element weighted on just one level cannot be ranked on both.
        if (levels.first.empty() != levels.second.empty()) return std::nullopt;
        if (levels.first.empty()) continue;  // ignorable, as punctuation is when shifted
        primaries.insert(levels.first);
        secondaries.insert(levels.second);
    }
    // Ranks start at 1 and must fit in a byte with 0 left free; tabledKey's separator and window's
    // empty places rely on that 0.
    if (primaries.size() >= 255 || secondaries.size() >= 255) return std::nullopt;
    // A weight's rank is its place in the sorted set plus one: with three weights, the smallest
    // ranks 1 and the largest 3.
    const auto rankIn = [](const std::set<std::string>& ranked, const std::string& weight) {
        return static_cast<std::uint8_t>(std::distance(ranked.begin(), ranked.find(weight)) + 1);
    };

    AsciiCollationKeys keys;
    for (const std::vector<RawElement>& raw : rawElements) {
        Unit unit;
        unit.first = static_cast<std::uint32_t>(keys.FElements.size());
        for (const RawElement& element : raw) {
            const auto known = levelsOf.find(element);
            // Every element of a longer unit must also be some one-element text's only element, or
            // its levels are unknown.
            if (known == levelsOf.end()) return std::nullopt;
            if (known->second.first.empty()) continue;
            keys.FElements.push_back({rankIn(primaries, known->second.first), rankIn(secondaries, known->second.second)});
        }
        unit.count = static_cast<std::uint32_t>(keys.FElements.size()) - unit.first;
        // rawElements follows texts, so the unit being built sits at index FUnits.size() in texts.
        unit.length = static_cast<std::uint32_t>(texts[keys.FUnits.size()].size());
        keys.FUnits.push_back(unit);
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        keys.FByteUnit[static_cast<unsigned char>(bytes[i])] = static_cast<std::uint32_t>(i);
    }
    for (std::size_t i = 0; i < contractions->size(); ++i) {
        keys.FContractions.push_back({(*contractions)[i], static_cast<std::uint32_t>(bytes.size() + i)});
    }
    // Grouped by first byte and longest first within a group, so the first match unitAt finds is
    // the longest.
    std::sort(keys.FContractions.begin(), keys.FContractions.end(), [](const Contraction& x, const Contraction& y) {
        if (x.text.front() != y.text.front()) {
            return static_cast<unsigned char>(x.text.front()) < static_cast<unsigned char>(y.text.front());
        }
        return x.text.size() > y.text.size();
    });
    for (const Contraction& contraction : keys.FContractions) {
        // Counting-sort offsets: each contraction counts at the slot after its first byte, and the
        // running sum below turns counts into starts. The contractions from byte b then run from
        // FContractionsFrom[b] to FContractionsFrom[b + 1]; for example, two contractions from '-'
        // give a range two long.
        ++keys.FContractionsFrom[static_cast<unsigned char>(contraction.text.front()) + 1u];
    }
    for (std::size_t b = 0; b < 256; ++b) keys.FContractionsFrom[b + 1] += keys.FContractionsFrom[b];

    // Stays true only with no contractions and every byte of exactly one element. Then text
    // position and element position coincide, which the fast paths of compare, appendKey and
    // window use.
    keys.FOneElementPerByte = contractions->empty();
    keys.FPlainElement.fill(-1);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const Unit& unit = keys.FUnits[i];
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // A byte that starts a contraction must go through unitAt, so it gets no plain element.
        if (unit.count == 1 && keys.FContractionsFrom[byte] == keys.FContractionsFrom[byte + 1u]) {
            keys.FPlainElement[byte] = static_cast<std::int32_t>(unit.first);
        }
        if (unit.count != 1) keys.FOneElementPerByte = false;
        if (unit.count > 0) {
            keys.FBytePrimary[static_cast<unsigned char>(bytes[i])] = keys.FElements[unit.first].primary;
        }
    }
    // With a single secondary rank the secondaries can never decide, so compare and appendKey skip
    // them.
    keys.FSecondariesMatter = secondaries.size() > 1;
    keys.FBackwardSecondaries = ucol_getAttribute(collator, UCOL_FRENCH_COLLATION, &status) == UCOL_ON;
    if (U_FAILURE(status)) return std::nullopt;

    // Window digits run from 0 to the number of primaries, with 0 marking a place past the text's
    // end, so a shorter text packs smaller, as compare() orders it. The loop finds the most digits
    // whose base^length still fits 64 bits. Example: 36 primaries give base 37 and 12 elements per
    // window, since 37^12 is about 6.6e18 and 37^13 overflows.
    const std::uint64_t base = primaries.size() + 1;
    std::uint64_t span = 1;  // base ^ FWindowLength
    while (span <= std::numeric_limits<std::uint64_t>::max() / base) {
        span *= base;
        ++keys.FWindowLength;
    }
    // One common factor stretches the largest window (span - 1 in digits) to near the top of the
    // 64-bit range, which keeps the order. FPlaceValue[i] is place * base^(L-1-i), most
    // significant first.
    std::uint64_t place = std::numeric_limits<std::uint64_t>::max() / (span - 1);
    for (std::size_t i = keys.FWindowLength; i-- > 0; place *= base) keys.FPlaceValue[i] = place;

    // Tables that disagree with ICU on any probe are not used.
    if (!keys.agreesWithIcu(collator)) return std::nullopt;
    return keys;
}

// Eight bytes at a time: a byte belongs when it is below 0x80 and within
// '@'..'z', '0'..'9' or '-'..'.'. With the top bit of each byte set first,
// subtracting a bound borrows from no neighbour, and the top bit tells the side.
bool AsciiCollationKeys::covers(std::string_view address) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kTops = 0x8080808080808080ull;
    const auto inRange = [](std::uint64_t low7, std::uint64_t first, std::uint64_t last) {
        // For a byte v below 0x80, 0x80 + v - first keeps its top bit exactly when v >= first, and
        // 0x80 + last - v keeps it exactly when v <= last. Neither difference falls below 1, so no
        // borrow reaches the next byte.
        return ((low7 | kTops) - first * kOnes) & (((0x80 + last) * kOnes) - low7);
    };
    const auto wordCovered = [&](std::uint64_t word) {
        const std::uint64_t low7 = word & ~kTops;
        const std::uint64_t in = inRange(low7, '@', 'z') | inRange(low7, '0', '9') | inRange(low7, '-', '.');
        // A byte passes only if its own top bit was clear, and all eight bytes must pass.
        return (in & ~word & kTops) == kTops;
    };
    std::size_t i = 0;
    for (; i + 8 <= address.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, address.data() + i, 8);
        if (!wordCovered(word)) return false;
    }
    // The tail of 0 to 7 bytes is copied over the padding, so an empty address is covered.
    std::uint64_t word = 'a' * kOnes;  // the rest, padded with a byte that belongs
    std::memcpy(&word, address.data() + i, address.size() - i);
    return wordCovered(word);
}

const AsciiCollationKeys::Unit& AsciiCollationKeys::unitAt(std::string_view text, std::size_t position) const {
    const auto byte = static_cast<unsigned char>(text[position]);
    const std::size_t rest = text.size() - position;
    // The byte at `position` must be an address byte. A contraction fits only if it is no longer
    // than the rest of the text, which also keeps text[position + 1] in range. With no fit, the
    // byte's own unit is used.
    for (std::uint32_t i = FContractionsFrom[byte]; i < FContractionsFrom[byte + 1u]; ++i) {
        const std::string& contraction = FContractions[i].text;  // two bytes or more
        if (contraction.size() <= rest && contraction[1] == text[position + 1] &&
            std::memcmp(contraction.data() + 2, text.data() + position + 2, contraction.size() - 2) == 0) {
            return FUnits[FContractions[i].unit];
        }
    }
    return FUnits[FByteUnit[byte]];
}

// Primaries decide first, element by element. Only equal primaries reach the secondaries, and 0
// means equal at secondary strength, as for addresses that differ only in case.
int AsciiCollationKeys::compare(std::string_view a, std::string_view b) const {
    // Each byte is one weighted element here, so bytes compare directly through FBytePrimary, and
    // a text that is a prefix of another is smaller.
    if (FOneElementPerByte) {
        const std::size_t common = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < common; ++i) {
            const std::uint8_t x = FBytePrimary[static_cast<unsigned char>(a[i])];
            const std::uint8_t y = FBytePrimary[static_cast<unsigned char>(b[i])];
            if (x != y) return x < y ? -1 : 1;
        }
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    } else {
        Cursor x(*this, a);
        Cursor y(*this, b);
        for (;;) {
            const Element* ex = x.next();
            const Element* ey = y.next();
            if (!ex || !ey) {
                // The elements agreed until one text ended; the text with elements left is
                // greater.
                if (ex || ey) return ex ? 1 : -1;
                break;
            }
            if (ex->primary != ey->primary) return ex->primary < ey->primary ? -1 : 1;
        }
    }
    return FSecondariesMatter ? compareSecondaries(a, b) : 0;
}

// For texts with equal primary weights, so with as many elements each.
int AsciiCollationKeys::compareSecondaries(std::string_view a, std::string_view b) const {
    std::vector<std::uint8_t> weightsA;
    std::vector<std::uint8_t> weightsB;
    Cursor x(*this, a);
    Cursor y(*this, b);
    for (const Element* e = x.next(); e; e = x.next()) weightsA.push_back(e->secondary);
    for (const Element* e = y.next(); e; e = y.next()) weightsB.push_back(e->secondary);
    // French order: the last secondary weighs most, so both lists are reversed before they are
    // compared.
    if (FBackwardSecondaries) {
        std::reverse(weightsA.begin(), weightsA.end());
        std::reverse(weightsB.begin(), weightsB.end());
    }
    const auto order = std::lexicographical_compare_three_way(weightsA.begin(), weightsA.end(),
                                                              weightsB.begin(), weightsB.end());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Writes primary ranks, then, only when secondaries matter, a 00 and the secondary ranks. Ranks
// are never 0, so the 00 sorts a text whose primaries are a prefix of another's first: the key of
// "ab" has 00 where the key of "abc" has the rank of 'c'.
void AsciiCollationKeys::appendKey(std::string_view address, std::string& key) const {
    const std::size_t start = key.size();
    if (FOneElementPerByte) {
        key.append(address);  // then weighed in place: no zero-filling first
        for (auto out = key.begin() + static_cast<std::ptrdiff_t>(start); out != key.end(); ++out) {
            *out = static_cast<char>(FBytePrimary[static_cast<unsigned char>(*out)]);
        }
    } else {
        Cursor cursor(*this, address);
        for (const Element* e = cursor.next(); e; e = cursor.next()) key += static_cast<char>(e->primary);
    }
    if (!FSecondariesMatter) return;
    key += '\0';
    const std::size_t secondaries = key.size();
    Cursor cursor(*this, address);
    for (const Element* e = cursor.next(); e; e = cursor.next()) key += static_cast<char>(e->secondary);
    // Only the secondary part is reversed, as compareSecondaries does.
    if (FBackwardSecondaries) std::reverse(key.begin() + static_cast<std::ptrdiff_t>(secondaries), key.end());
}

// Packs the n-th run of FWindowLength primaries into one number, most significant first, with 0
// for places past the end, so windows order as their elements do over that run. Example: with 12
// elements per window, n = 1 covers elements 12 to 23.
std::uint64_t AsciiCollationKeys::window(std::string_view address, std::size_t n) const {
    const std::size_t first = n * FWindowLength;
    std::uint64_t packed = 0;
    if (FOneElementPerByte) {
        if (first >= address.size()) return 0;
        const std::size_t count = std::min(address.size() - first, FWindowLength);
        for (std::size_t i = 0; i < count; ++i) {
            packed += FBytePrimary[static_cast<unsigned char>(address[first + i])] * FPlaceValue[i];
        }
    } else {
        Cursor cursor(*this, address);
        // Without one element per byte, the earlier elements must be stepped over through the
        // cursor; a text that ends first gives 0.
        for (std::size_t skipped = 0; skipped < first; ++skipped) {
            if (!cursor.next()) return 0;
        }
        for (std::size_t i = 0; i < FWindowLength; ++i) {
            const Element* element = cursor.next();
            if (!element) break;
            packed += element->primary * FPlaceValue[i];
        }
    }
    return packed;
}

bool AsciiCollationKeys::agreesWithIcu(const UCollator* collator) const {
    const std::string bytes = addressBytes();
    std::vector<std::string> probes;
    // Probes: each single byte and each pair, then each contraction alone and with every byte
    // before and after it.
    for (char a : bytes) {
        probes.emplace_back(1, a);
        for (char b : bytes) probes.push_back({a, b});
    }
    std::string used;  // the bytes contractions are made of
    for (const Contraction& contraction : FContractions) {
        probes.push_back(contraction.text);
        for (char byte : bytes) {
            probes.push_back(byte + contraction.text);
            probes.push_back(contraction.text + byte);
        }
        for (char byte : contraction.text) {
            if (used.find(byte) == std::string::npos) used += byte;
        }
    }
    // Three bytes of different kinds, to see ignorable ones between others;
    // and longer strings of the bytes contractions use, to see them overlap.
    const std::string kinds = "-.@0_`aAbzZ";
    for (const std::string& alphabet : {kinds, used}) {
        // Triples grow with the cube of the alphabet, so a `used` of more than 24 bytes is
        // skipped; `kinds` has 11.
        if (alphabet.size() > 24) continue;
        for (char a : alphabet) {
            for (char b : alphabet) {
                for (char c : alphabet) probes.push_back({a, b, c});
            }
        }
    }
    if (!used.empty()) {
        // Fixed seed 1 gives the same 2000 probes of 4 to 8 bytes on every run, so derive()
        // decides the same way each time.
        std::mt19937 random(1);
        std::uniform_int_distribution<std::size_t> pick(0, used.size() - 1);
        std::uniform_int_distribution<std::size_t> length(4, 8);
        for (int i = 0; i < 2000; ++i) {
            std::string probe;
            for (std::size_t k = length(random); k > 0; --k) probe += used[pick(random)];
            probes.push_back(probe);
        }
    }

    // Sorted by the tables, neighbours must compare alike under ICU; since
    // both orders are transitive, they then agree on every pair.
    std::sort(probes.begin(), probes.end(),
              [this](const std::string& x, const std::string& y) { return compare(x, y) < 0; });
    // The single bytes alone make 71 probes, so probes.front() exists. Each probe is widened once
    // and kept as `previous` for the next pair.
    std::u16string previous = WidenedToUtf16(probes.front());
    for (std::size_t i = 1; i < probes.size(); ++i) {
        const std::u16string current = WidenedToUtf16(probes[i]);
        const UCollationResult byIcu =
            ucol_strcoll(collator, previous.data(), static_cast<std::int32_t>(previous.size()), current.data(),
                         static_cast<std::int32_t>(current.size()));
        // ucol_strcoll answers -1, 0 or 1, as compare() does, so the two compare as ints.
        // compare() here is the tables alone, without the lower-case tie-break.
        if (static_cast<int>(byIcu) != compare(probes[i - 1], probes[i])) return false;
        previous = current;
    }
    return true;
}
