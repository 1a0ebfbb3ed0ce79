#pragma once

#include "io/ByteSource.h"

#include <cstdint>

class DecodedText;

// The text that Office formats split into records, joined as the programs
// show it, from streams whose bytes can be had in any order (readAt).
// Strings are separated in `out` by line ends; nothing is joined across a
// record boundary that is not inside a string. Each returns false when the
// stream is damaged or encrypted (the text read before stays in `out`).

// Excel (BIFF8 "Workbook"): the shared-string table, each string whole also
// where a CONTINUE record splits it (the flag byte that opens the CONTINUE
// says whether the rest is 8-bit or UTF-16). A workbook saved with a password
// (FILEPASS) is encrypted. Streams of older BIFF versions hold no table: true.
bool ReadExcelSharedStrings(ByteSource& workbook, std::uint64_t size, DecodedText& out);

// Word 97 and later ("WordDocument" with its "0Table" or "1Table", as the
// document's header names): the text of the pieces that the piece table (the
// CLX) lists, in order, 8-bit and UTF-16 pieces alike, as one text. A
// document whose header marks it encrypted is.
bool ReadWordText(ByteSource& document, std::uint64_t documentSize, ByteSource* table0,
                  std::uint64_t table0Size, ByteSource* table1, std::uint64_t table1Size,
                  DecodedText& out);

// PowerPoint ("PowerPoint Document"): every text atom (TextCharsAtom UTF-16,
// TextBytesAtom 8-bit, and CString such as hyperlink targets), each a string.
bool ReadPowerPointText(ByteSource& document, std::uint64_t size, DecodedText& out);
