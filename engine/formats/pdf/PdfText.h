#pragma once

#include <cstddef>
#include <string>

class GooString;  // Poppler's
class TextOutputDev;

// Appends the UTF-8 form of `count` Unicode code points to `out`; code points
// that are not characters become U+FFFD.
void AppendUtf8(const unsigned int* codePoints, std::size_t count, std::string& out);

// Appends a PDF text string (UTF-16 with a byte-order mark, UTF-8 with one,
// or PDFDocEncoding) to `out` as UTF-8.
void AppendTextString(const GooString& text, std::string& out);

// The text a text device holds once a page was drawn into it, as laid out:
// words in reading order joined by the spaces between them, each line ended
// by a line feed. A word split over a line end by a hyphen stays split with
// its hyphen: joining the halves would invent a word (an address) the page
// does not show.
std::string LaidOutText(TextOutputDev& device);
