#pragma once

#include "formats/pdf/PdfPageDrawing.h"

#include <cstdint>

struct ReadContext;

// What the streams of one PDF may decode together (pages, metadata, embedded
// files): as much as an archive of the PDF's size may (ContentLimits'
// container floor and ratio), and never more than the chosen file has left.
// Drawing a page may take a share of it (pageAllowance), so a page that
// costs too much ends itself and the next page is read. Once the budget is
// used up it is spent and the reader ends the document.
class PdfDecodeBudget {
public:
    PdfDecodeBudget(ReadContext& context, std::uint64_t packedBytes);

    // How many more bytes may be decoded; 0 marks the budget spent.
    std::uint64_t room();
    void spend(std::uint64_t bytes);
    // What drawing the next page may cost (ContentLimits' page share and
    // draws); nothing once the budget is spent.
    PdfPageAllowance pageAllowance();
    void spendPage(const PdfDrawnPage& page);
    bool spent() const { return FSpent; }
    bool stopRequested() const;

private:
    ReadContext& FContext;
    std::uint64_t FContainerCap;
    std::uint64_t FDecoded = 0;
    std::uint64_t FDraws = 0;
    bool FSpent = false;
};
