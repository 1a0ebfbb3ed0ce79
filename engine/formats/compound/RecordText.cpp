#include "formats/compound/RecordText.h"

#include "formats/compound/DecodedText.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

std::uint16_t U16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }
std::uint32_t U32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// `count` bytes from `offset`, or false when the stream ends before them.
bool ReadExactly(ByteSource& stream, std::uint64_t size, std::uint64_t offset, std::uint8_t* into,
                 std::size_t count) {
    if (offset > size || size - offset < count) return false;
    std::size_t done = 0;
    while (done < count) {
        const std::size_t got = stream.readAt(offset + done, into + done, count - done);
        if (got == 0) return false;
        done += got;
    }
    return true;
}

// 8-bit characters (code units 0x00 to 0xFF) as UTF-8.
void AppendLatin1(const std::uint8_t* bytes, std::size_t count, std::string& out) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t c = bytes[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

bool AppendChars(const std::uint8_t* bytes, std::size_t units, bool wide, DecodedText& out) {
    if (wide) return out.appendUtf16({reinterpret_cast<const char*>(bytes), units * 2});
    std::string text;
    AppendLatin1(bytes, units, text);
    return out.append(text);
}

// ---- Excel ----

constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kFilePass = 0x002F;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kBiff8 = 0x0600;

// The payload of the SST record, then of each CONTINUE record after it, read
// as one run of bytes whose seams the string reader sees.
class SstCursor {
public:
    SstCursor(ByteSource& stream, std::uint64_t size, std::uint64_t firstPayload, std::uint16_t length)
        : FStream(stream), FSize(size), FNext(firstPayload) {
        FOk = load(length);
    }

    bool ok() const { return FOk; }
    std::size_t left() const { return FPayload.size() - FPosition; }

    // Moves to the next CONTINUE record's payload; false at the table's end.
    bool nextSegment() {
        std::uint8_t header[4];
        if (!ReadExactly(FStream, FSize, FNext, header, 4) || U16(header) != kContinue) return false;
        FNext += 4;
        return load(U16(header + 2));
    }

    // `count` bytes of non-character data (a header, rich-text runs,
    // phonetic data), which run on over a seam as they stand.
    bool take(std::size_t count, std::uint8_t* into) {
        while (count > 0) {
            if (left() == 0 && !nextSegment()) return false;
            const std::size_t part = std::min(count, left());
            if (into) {
                std::copy_n(FPayload.data() + FPosition, part, into);
                into += part;
            }
            FPosition += part;
            count -= part;
        }
        return true;
    }
    bool skip(std::uint64_t count) {
        while (count > 0) {
            if (left() == 0 && !nextSegment()) return false;
            const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(count, left()));
            FPosition += part;
            count -= part;
        }
        return true;
    }

    // `units` characters, 8-bit or UTF-16 as `wide` says; at each seam a
    // CONTINUE record opens with a flag byte that says it again.
    bool chars(std::size_t units, bool wide, DecodedText& out) {
        while (units > 0) {
            if (left() == 0) {
                if (!nextSegment() || left() == 0) return false;
                wide = (FPayload[FPosition++] & 0x01) != 0;
            }
            const std::size_t unitBytes = wide ? 2 : 1;
            const std::size_t part = std::min(units, left() / unitBytes);
            if (part == 0) return false;  // half a UTF-16 unit before the seam
            if (!AppendChars(FPayload.data() + FPosition, part, wide, out)) return false;
            FPosition += part * unitBytes;
            units -= part;
        }
        return true;
    }

private:
    bool load(std::uint16_t length) {
        FPayload.resize(length);
        FPosition = 0;
        if (!ReadExactly(FStream, FSize, FNext, FPayload.data(), length)) return false;
        FNext += length;
        return true;
    }

    ByteSource& FStream;
    std::uint64_t FSize;
    std::uint64_t FNext;  // where the next record's header starts
    std::vector<std::uint8_t> FPayload;
    std::size_t FPosition = 0;
    bool FOk = false;
};

// The strings of the table (XLUnicodeRichExtendedString): false when the
// table ends before its count says.
bool ReadSst(SstCursor& cursor, DecodedText& out) {
    std::uint8_t counts[8];
    if (!cursor.take(8, counts)) return false;
    const std::uint32_t unique = U32(counts + 4);
    for (std::uint32_t i = 0; i < unique && !out.cut(); ++i) {
        // A string starts whole in a record: its header never straddles a seam.
        if (cursor.left() == 0 && !cursor.nextSegment()) return false;
        std::uint8_t header[3];
        if (!cursor.take(3, header)) return false;
        const std::uint16_t length = U16(header);
        const std::uint8_t flags = header[2];
        std::uint16_t runs = 0;
        std::uint32_t phonetic = 0;
        std::uint8_t field[4];
        if (flags & 0x08) {
            if (!cursor.take(2, field)) return false;
            runs = U16(field);
        }
        if (flags & 0x04) {
            if (!cursor.take(4, field)) return false;
            phonetic = U32(field);
        }
        if (!cursor.chars(length, (flags & 0x01) != 0, out)) return false;
        out.separate();
        if (!cursor.skip(std::uint64_t{runs} * 4 + phonetic)) return false;
    }
    return true;
}

// ---- Word ----

constexpr std::uint16_t kWordIdent = 0xA5EC;
constexpr std::size_t kClxPair = 33;  // fcClx/lcbClx in FibRgFcLcb97
constexpr std::uint32_t kMaxClxBytes = std::uint32_t{64} << 20;

// ---- PowerPoint ----

constexpr std::uint16_t kTextCharsAtom = 0x0FA0;
constexpr std::uint16_t kTextBytesAtom = 0x0FA8;
constexpr std::uint16_t kCString = 0x0FBA;
constexpr std::uint32_t kMaxAtomBytes = std::uint32_t{16} << 20;

}  // namespace

bool ReadExcelSharedStrings(ByteSource& workbook, std::uint64_t size, DecodedText& out) {
    std::uint8_t header[8];
    if (!ReadExactly(workbook, size, 0, header, 8) || U16(header) != kBof) return true;
    if (U16(header + 4) != kBiff8) return true;  // BIFF5 and older: no shared strings
    std::uint64_t at = 0;
    while (!out.cut()) {
        if (!ReadExactly(workbook, size, at, header, 4)) return at == size;
        const std::uint16_t type = U16(header);
        const std::uint16_t length = U16(header + 2);
        if (type == kFilePass) return false;
        if (type == kSst) {
            SstCursor cursor(workbook, size, at + 4, length);
            return cursor.ok() && ReadSst(cursor, out);
        }
        // The table belongs to the workbook's globals, which end at their EOF.
        if (type == kEof) return true;
        at += 4 + std::uint64_t{length};
    }
    return true;
}

bool ReadWordText(ByteSource& document, std::uint64_t documentSize, ByteSource* table0,
                  std::uint64_t table0Size, ByteSource* table1, std::uint64_t table1Size,
                  DecodedText& out) {
    std::uint8_t base[34];
    if (!ReadExactly(document, documentSize, 0, base, sizeof base)) return false;
    if (U16(base) != kWordIdent) return true;
    const std::uint16_t flags = U16(base + 0x0A);
    if (flags & 0x0100) return false;  // fEncrypted
    ByteSource* table = (flags & 0x0200) ? table1 : table0;
    const std::uint64_t tableSize = (flags & 0x0200) ? table1Size : table0Size;
    // FibBase, then csw 16-bit words, cslw 32-bit words and the fc/lcb pairs.
    std::uint64_t at = 32;
    std::uint8_t count[2];
    if (!ReadExactly(document, documentSize, at, count, 2)) return false;
    at += 2 + std::uint64_t{U16(count)} * 2;
    if (!ReadExactly(document, documentSize, at, count, 2)) return false;
    at += 2 + std::uint64_t{U16(count)} * 4;
    if (!ReadExactly(document, documentSize, at, count, 2)) return false;
    if (U16(count) <= kClxPair) return true;  // no piece table: not a Word 97 document
    std::uint8_t pair[8];
    if (!ReadExactly(document, documentSize, at + 2 + kClxPair * 8, pair, 8)) return false;
    const std::uint32_t clxAt = U32(pair);
    const std::uint32_t clxLength = U32(pair + 4);
    if (clxLength == 0) return true;
    if (!table || clxLength > kMaxClxBytes) return false;
    std::vector<std::uint8_t> clx(clxLength);
    if (!ReadExactly(*table, tableSize, clxAt, clx.data(), clx.size())) return false;
    // Property modifiers (Prc, 0x01) come first, then the piece table (Pcdt, 0x02).
    std::size_t position = 0;
    while (position < clx.size() && clx[position] == 0x01) {
        if (clx.size() - position < 3) return false;
        position += 3 + std::size_t{U16(&clx[position + 1])};
    }
    if (position + 5 > clx.size() || clx[position] != 0x02) return false;
    const std::uint32_t plcLength = U32(&clx[position + 1]);
    position += 5;
    if (plcLength > clx.size() - position || plcLength < 4) return false;
    const std::uint8_t* plc = &clx[position];
    const std::size_t pieces = (plcLength - 4) / 12;
    std::vector<std::uint8_t> chunk(std::size_t{64} << 10);
    bool whole = true;
    for (std::size_t i = 0; i < pieces && !out.cut(); ++i) {
        const std::uint32_t cpStart = U32(plc + 4 * i);
        const std::uint32_t cpEnd = U32(plc + 4 * (i + 1));
        if (cpEnd < cpStart) {
            whole = false;
            continue;
        }
        const std::uint32_t fcField = U32(plc + 4 * (pieces + 1) + 8 * i + 2);
        const bool wide = (fcField & 0x40000000) == 0;
        const std::uint32_t fc = fcField & 0x3FFFFFFF;
        std::uint64_t from = wide ? fc : fc / 2;
        std::uint64_t left = std::uint64_t{cpEnd - cpStart} * (wide ? 2 : 1);
        while (left > 0 && !out.cut()) {
            const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
            if (!ReadExactly(document, documentSize, from, chunk.data(), part)) {
                whole = false;
                break;
            }
            AppendChars(chunk.data(), wide ? part / 2 : part, wide, out);
            from += part;
            left -= part;
        }
    }
    return whole;
}

bool ReadPowerPointText(ByteSource& document, std::uint64_t size, DecodedText& out) {
    std::uint64_t at = 0;
    std::vector<std::uint8_t> atom;
    while (at < size && !out.cut()) {
        std::uint8_t header[8];
        if (!ReadExactly(document, size, at, header, 8)) return size - at < 8;  // padding at the end
        const bool container = (U16(header) & 0x000F) == 0x000F;
        const std::uint16_t type = U16(header + 2);
        const std::uint32_t length = U32(header + 4);
        // A container's records follow its header: walking on reads them too.
        if (container) {
            at += 8;
            continue;
        }
        if (type == kTextCharsAtom || type == kTextBytesAtom || type == kCString) {
            if (length > kMaxAtomBytes) return false;
            atom.resize(length);
            if (!ReadExactly(document, size, at + 8, atom.data(), length)) return false;
            AppendChars(atom.data(), type == kTextBytesAtom ? length : length / 2, type != kTextBytesAtom, out);
            out.separate();
        }
        at += 8 + std::uint64_t{length};
    }
    return at <= size || out.cut();
}
