/*
 * Turns the decode budget's remaining bytes and the document's remaining draws into one page's
 * allowance, and books each drawn page's bytes and draws against them.
 */
#include "formats/pdf/PdfDecodeBudget.h"

#include "read/DecodeAllowance.h"
#include "read/ReadContext.h"

#include <algorithm>

PdfPageAllowance PdfDecodeBudget::pageAllowance() {
    const ContentLimits& limits = context().limits;
    const std::uint64_t drawsLeft = limits.pdfDocumentDraws > FDraws ? limits.pdfDocumentDraws - FDraws : 0;
    if (drawsLeft == 0) markSpent();
    // The share is the container cap divided by pdfPageShare, with 0 taken as 1, and is never
    // below one byte.
    const std::uint64_t share =
        std::max<std::uint64_t>(ContainerCap(limits, packed()) / std::max<std::uint64_t>(limits.pdfPageShare, 1), 1);
    const std::uint64_t bytes = std::min(room(), share);
    if (spent()) return {};
    return {bytes, std::min(drawsLeft, limits.pdfPageDraws)};
}

void PdfDecodeBudget::spendPage(const PdfDrawnPage& page) {
    spend(page.decodedBytes);
    FDraws += page.draws;
}
