#pragma once

#include "formats/pdf/PdfPageDrawing.h"
#include "read/DecodeBudget.h"

#include <cstdint>

// A PDF's decode budget (pages, metadata, embedded files) with what drawing
// costs on top: a page may take a share of it (pageAllowance) and a number of
// draws, so a page that costs too much ends itself and the next page is read.
// Once the bytes or the document's draws are used up the budget is spent and
// the reader ends the document.
class PdfDecodeBudget : public DecodeBudget {
public:
    using DecodeBudget::DecodeBudget;

    // What drawing the next page may cost (ContentLimits' page share and
    // draws); nothing once the budget is spent.
    PdfPageAllowance pageAllowance();
    void spendPage(const PdfDrawnPage& page);

private:
    std::uint64_t FDraws = 0;
};
