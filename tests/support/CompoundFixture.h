#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Compound files (OLE2) and the records inside them, made for the tests and
// the bench's corpus: libgsf writes the files, the rest is written by hand
// as the formats lay it out.

struct CompoundStream {
    std::string path;  // storages and the stream, joined by '/'
    std::string bytes;
};

// A compound file holding `streams` (storages made as their paths name them).
// Throws std::runtime_error when libgsf refuses.
std::string MakeCompoundFile(const std::vector<CompoundStream>& streams);

// `text` (ASCII) as UTF-16LE code units, without a terminator.
std::string Utf16Le(std::string_view text);
std::string Le16(std::uint16_t value);
std::string Le32(std::uint32_t value);

// Property sets: typed values, sections, the stream.
std::string PropertyLpstr(std::string_view text);   // VT_LPSTR, NUL-terminated, padded
std::string PropertyLpwstr(std::string_view text);  // VT_LPWSTR, NUL-terminated, padded
std::string PropertyCodePage(std::uint16_t codePage);  // VT_I2
struct PropertyValue {
    std::uint32_t id;
    std::string typed;  // as the functions above make it
};
// A section of `values`; with `names`, a dictionary (property 0) naming the
// ids given, 8-bit names.
std::string PropertySection(const std::vector<PropertyValue>& values,
                            const std::vector<std::pair<std::uint32_t, std::string>>& names = {});
// A property set stream holding `sections` (one or two).
std::string PropertySetStream(const std::vector<std::string>& sections);

// Excel BIFF8: one record, and a workbook stream: the globals (BOF,
// `records`, EOF), then, with `sheetStrings`, a sheet whose first column
// holds shared strings 0 to sheetStrings - 1.
std::string BiffRecord(std::uint16_t type, std::string_view payload);
std::string BiffWorkbook(const std::vector<std::string>& records, std::uint32_t sheetStrings = 0);
// An SST record's strings as the shared-string table lays them out: the
// counts, then each string (8-bit when `wide` is false).
std::string SstString(std::string_view text, bool wide);

// PowerPoint: one record (an atom, or a container of records).
std::string PptRecord(std::uint16_t type, std::string_view body, bool container = false);

// Word 97: the WordDocument and 1Table streams of a document whose text is
// `pieces`, each stored 8-bit (compressed) or UTF-16 as it says.
struct WordPiece {
    std::string text;
    bool wide;
};
std::pair<std::string, std::string> WordStreams(const std::vector<WordPiece>& pieces);

// Outlook: the name of the stream of property `id` of `type` ("__substg1.0_IIIITTTT").
std::string MsgProperty(std::uint16_t id, std::uint16_t type);

// `rtf` as PR_RTF_COMPRESSED stores it in LZFu form: literals only (a
// control byte before every eight), ended by the reference to the write
// position, with the format's checksum.
std::string LzfuLiterals(std::string_view rtf);
