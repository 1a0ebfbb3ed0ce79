#pragma once

#include <cstdint>
#include <string>

class PDFDoc;  // Poppler's

// What drawing one page for its text may cost. Decoding is paid for as the
// drawing reads, every time it reads: the page's content streams, each form
// each time it is drawn, the data of inline images, the appearance stream
// of each annotation drawn. Draws are glyphs shown, forms and annotations
// drawn and inline images met; they bound the text kept in memory and the
// work that costs no decoding (an empty form drawn a million times).
struct PdfPageAllowance {
    std::uint64_t decodeBytes = 0;
    std::uint64_t draws = 0;
};

struct PdfDrawnPage {
    // As laid out: words in reading order joined by the spaces between
    // them, each line ended by a line feed (PageTextAsLaidOut).
    std::string text;
    std::uint64_t decodedBytes = 0;
    std::uint64_t draws = 0;
    // The allowance ran out: `text` holds what was drawn before, the rest
    // of the page was not drawn.
    bool cut = false;
};

// Draws page `number` (from 1) of `document` for its text within
// `allowance`, as Poppler draws it for pdftotext (contents, then the
// annotations' appearances). `stop(stopData)` is asked now and then whether
// to end early; what was drawn by then is kept. Never throws for the
// document's sake.
PdfDrawnPage DrawPageText(PDFDoc& document, int number, const PdfPageAllowance& allowance,
                          bool (*stop)(void* data), void* stopData);
