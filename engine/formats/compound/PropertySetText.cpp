/*
 * Pulls the text out of an OLE property set stream. The stream header names one or two sections,
 * and ReadSection reads each section's table of property ids and offsets. A first pass takes the
 * code page, which decides whether 8-bit strings are read as bytes or as UTF-16. A second pass
 * hands string values, vectors and variants of them, and the dictionary of property names to the
 * DecodedText, each as a separate string. Non-text values are never delivered, and the results
 * report whether every text value and the dictionary could be read within the section's bounds.
 */
#include "formats/compound/PropertySetText.h"

#include "formats/compound/DecodedText.h"

#include <cstdint>
#include <optional>

namespace {

// Variant types, as the low 16 bits of a property's type; kVtVector is a flag over an element
// type.
constexpr std::uint16_t kVtI2 = 0x0002;
constexpr std::uint16_t kVtI4 = 0x0003;
constexpr std::uint16_t kVtBool = 0x000B;
constexpr std::uint16_t kVtUi4 = 0x0013;
constexpr std::uint16_t kVtFiletime = 0x0040;
constexpr std::uint16_t kVtBstr = 0x0008;
constexpr std::uint16_t kVtVariant = 0x000C;
constexpr std::uint16_t kVtLpstr = 0x001E;
constexpr std::uint16_t kVtLpwstr = 0x001F;
constexpr std::uint16_t kVtVector = 0x1000;
// Property id 1 holds the code page and id 0 holds the dictionary.
constexpr std::uint32_t kCodePageProperty = 1;
constexpr std::uint32_t kDictionaryProperty = 0;
// With code page 1200, 8-bit string slots hold UTF-16LE.
constexpr std::uint16_t kUtf16CodePage = 1200;

// Bytes of one section, read with bounds checks.
class Section {
public:
    explicit Section(std::string_view bytes) : FBytes(bytes) {}

    // Assembled from the highest byte down, so the value is little-endian. The `at > size` test
    // comes first so that `size - at` cannot wrap.
    std::optional<std::uint32_t> u32(std::size_t at) const {
        if (at > FBytes.size() || FBytes.size() - at < 4) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(FBytes[at + i]);
        return value;
    }
    std::optional<std::uint16_t> u16(std::size_t at) const {
        if (at > FBytes.size() || FBytes.size() - at < 2) return std::nullopt;
        return static_cast<std::uint16_t>(static_cast<unsigned char>(FBytes[at]) |
                                          (static_cast<unsigned char>(FBytes[at + 1]) << 8));
    }
    // `count` is 64-bit, so a length doubled for UTF-16 cannot wrap before it is compared with
    // what remains.
    std::optional<std::string_view> bytes(std::size_t at, std::uint64_t count) const {
        if (at > FBytes.size() || FBytes.size() - at < count) return std::nullopt;
        return FBytes.substr(at, static_cast<std::size_t>(count));
    }

private:
    std::string_view FBytes;
};

// Strips whole trailing units of zeros: with unit 2, bytes 41 00 00 00 become 41 00.
std::string_view WithoutTrailingNuls(std::string_view text, std::size_t unit) {
    while (text.size() >= unit && text.substr(text.size() - unit).find_first_not_of('\0') == std::string_view::npos) {
        text.remove_suffix(unit);
    }
    return text;
}

class SectionReader {
public:
    SectionReader(const Section& section, DecodedText& out) : FSection(section), FOut(out) {}

    void setCodePage(std::uint16_t codePage) { FCodePage = codePage; }

    // An 8-bit string (CodePageString): its size in bytes, then the bytes.
    // Returns where the value ends, or nullopt when it does not fit.
    std::optional<std::size_t> codePageString(std::size_t at) {
        const auto size = FSection.u32(at);
        if (!size) return std::nullopt;
        const auto text = FSection.bytes(at + 4, *size);
        if (!text) return std::nullopt;
        if (FDry) return at + 4 + *size;
        if (FCodePage == kUtf16CodePage) {
            FOut.appendUtf16(WithoutTrailingNuls(*text, 2));
        } else {
            FOut.append(WithoutTrailingNuls(*text, 1));
        }
        FOut.separate();
        return at + 4 + *size;
    }

    // A UTF-16 string (UnicodeString): its length in code units, then them.
    std::optional<std::size_t> unicodeString(std::size_t at) {
        const auto length = FSection.u32(at);
        if (!length) return std::nullopt;
        // A length of 5 means 10 bytes, so the value ends at at + 14, before padding.
        const auto text = FSection.bytes(at + 4, std::uint64_t{*length} * 2);
        if (!text) return std::nullopt;
        if (FDry) return at + 4 + std::size_t{*length} * 2;
        FOut.appendUtf16(WithoutTrailingNuls(*text, 2));
        FOut.separate();
        return at + 4 + std::size_t{*length} * 2;
    }

    // Rounds up to a multiple of 4: 13 becomes 16, and 16 stays 16.
    static std::size_t padded(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

    // One value of `type` at `at`: strings are delivered, other types passed
    // over where their size is known. Returns where it ends (padded to 4),
    // or nullopt when it cannot be read or passed.
    std::optional<std::size_t> value(std::uint16_t type, std::size_t at, unsigned nesting) {
        if (type & kVtVector) {
            const auto element = static_cast<std::uint16_t>(type & ~kVtVector);
            // Office writes the 8-bit strings of a vector unpadded
            // (TitlesOfParts), the format pads them: whichever fits.
            if (element == kVtLpstr || element == kVtBstr) {
                // The padded layout is tried first as a dry run, and the vector is read again
                // unpadded if that run goes out of bounds. Example: with count 2 and a first
                // string of size 5 at 4, that string ends at 13; padded, the second is read from
                // 16, unpadded from 13.
                FDry = true;
                FPadStrings = true;
                const bool paddedFits = vector(element, at, nesting).has_value();
                FDry = false;
                FPadStrings = paddedFits;
                const auto end = vector(element, at, nesting);
                // Padding is restored for every later value.
                FPadStrings = true;
                return end;
            }
            return vector(element, at, nesting);
        }
        switch (type) {
        case kVtLpstr:
        case kVtBstr: {
            const auto end = codePageString(at);
            if (!end) return std::nullopt;
            return FPadStrings ? padded(*end) : *end;
        }
        case kVtLpwstr: {
            const auto end = unicodeString(at);
            return end ? std::optional<std::size_t>(padded(*end)) : std::nullopt;
        }
        // Inside a variant the type takes two bytes plus two of padding, so its value starts at at
        // + 4. Nesting above 0, or a variant naming VT_VARIANT, is refused.
        case kVtVariant: {
            // A typed value inside a vector: one level, as variants hold no variants.
            const auto inner = FSection.u16(at);
            if (!inner || nesting > 0 || *inner == kVtVariant) return std::nullopt;
            return value(*inner, at + 4, nesting + 1);
        }
        // VT_I2 takes a full 4 bytes here, padded like the others.
        case kVtI2:
        case kVtI4:
        case kVtBool:
        case kVtUi4:
            return at + 4;
        case kVtFiletime:
            return at + 8;
        // An unknown type has no known size, so a vector holding one cannot be passed over and
        // fails.
        default:
            return std::nullopt;
        }
    }

    // A count, then the elements back to back. The cut check stops early and returns where reading
    // stopped, not the vector's end.
    std::optional<std::size_t> vector(std::uint16_t element, std::size_t at, unsigned nesting) {
        const auto count = FSection.u32(at);
        if (!count) return std::nullopt;
        std::size_t next = at + 4;
        for (std::uint32_t i = 0; i < *count && !FOut.cut(); ++i) {
            const auto end = value(element, next, nesting);
            if (!end) return std::nullopt;
            next = *end;
        }
        return next;
    }

    // The names of the user-defined properties: entries of an identifier, a
    // length in characters and the name.
    bool dictionary(std::size_t at) {
        const auto count = FSection.u32(at);
        if (!count) return false;
        std::size_t next = at + 4;
        for (std::uint32_t i = 0; i < *count && !FOut.cut(); ++i) {
            const auto length = FSection.u32(next + 4);
            if (!length) return false;
            next += 8;
            if (FCodePage == kUtf16CodePage) {
                const auto name = FSection.bytes(next, std::uint64_t{*length} * 2);
                if (!name) return false;
                FOut.appendUtf16(WithoutTrailingNuls(*name, 2));
                next = padded(next + name->size());
            } else {
                const auto name = FSection.bytes(next, *length);
                if (!name) return false;
                FOut.append(WithoutTrailingNuls(*name, 1));
                next += name->size();
            }
            FOut.separate();
        }
        return true;
    }

private:
    const Section& FSection;
    DecodedText& FOut;
    std::uint16_t FCodePage = 0;
    bool FDry = false;         // only find where values end
    bool FPadStrings = true;  // 8-bit strings padded to 4 bytes
};

// `offset` counts from the stream's start. The section's own bytes, bounded by its size field,
// become the Section that every later offset is relative to.
bool ReadSection(std::string_view stream, std::uint32_t offset, DecodedText& out) {
    const Section all(stream);
    const auto size = all.u32(offset);
    if (!size || *size < 8) return false;
    const auto bytes = all.bytes(offset, *size);
    if (!bytes) return false;
    const Section section(*bytes);
    const std::uint32_t count = *section.u32(4);
    // The id/offset table must fit after the 8-byte header: a size of 48 allows at most 5 entries.
    // This makes every dereferenced table read below hold a value.
    if (count > (*size - 8) / 8) return false;
    SectionReader reader(section, out);
    // The code page first: it says how the 8-bit strings are written.
    for (std::uint32_t i = 0; i < count; ++i) {
        // A code page is taken only from a VT_I2 value, which sits at at + 4, after the type and
        // its padding.
        if (*section.u32(8 + 8 * i) != kCodePageProperty) continue;
        const auto at = *section.u32(12 + 8 * i);
        if (section.u16(at) == kVtI2) {
            if (const auto codePage = section.u16(at + 4)) reader.setCodePage(*codePage);
        }
    }
    bool whole = true;
    for (std::uint32_t i = 0; i < count && !out.cut(); ++i) {
        const std::uint32_t id = *section.u32(8 + 8 * i);
        const std::uint32_t at = *section.u32(12 + 8 * i);
        // Written as call && whole so the dictionary is read even after an earlier failure.
        if (id == kDictionaryProperty) {
            whole = reader.dictionary(at) && whole;
            continue;
        }
        const auto type = section.u16(at);
        if (!type) {
            whole = false;
            continue;
        }
        const auto base = static_cast<std::uint16_t>(*type & ~kVtVector);
        // Only string types and variants are read; integers and times are passed over without
        // being checked.
        const bool text = base == kVtLpstr || base == kVtBstr || base == kVtLpwstr || base == kVtVariant;
        // A failed value clears whole, but the loop goes on with the next property.
        if (text && !reader.value(*type, at + 4, 0)) whole = false;
    }
    return whole;
}

}  // namespace

// The header has byte order 0xFFFE at 0 and the section count at 24. From 28 comes one 20-byte
// entry per section, a 16-byte format id followed by the section's offset, so the second section's
// offset is at 64.
bool ReadPropertySetText(std::string_view stream, DecodedText& out) {
    const Section header(stream);
    const auto byteOrder = header.u16(0);
    const auto sets = header.u32(24);
    // Only one or two sections are accepted.
    if (byteOrder != 0xFFFE || !sets || *sets == 0 || *sets > 2) return false;
    bool whole = true;
    for (std::uint32_t i = 0; i < *sets && !out.cut(); ++i) {
        const auto offset = header.u32(28 + 20 * i + 16);
        // ReadSection runs before `whole` is tested, so a failed first section does not stop the
        // second from being read.
        whole = offset && ReadSection(stream, *offset, out) && whole;
    }
    return whole;
}
