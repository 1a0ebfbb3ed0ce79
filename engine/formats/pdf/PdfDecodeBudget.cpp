#include "formats/pdf/PdfDecodeBudget.h"

#include "read/ReadContext.h"

#include <algorithm>
#include <limits>

namespace {

std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return a * b;
}

std::uint64_t RoomUnder(std::uint64_t cap, std::uint64_t used) { return cap > used ? cap - used : 0; }

}  // namespace

PdfDecodeBudget::PdfDecodeBudget(ReadContext& context, std::uint64_t packedBytes)
    : FContext(context),
      FContainerCap(std::max(context.limits.containerFloorBytes,
                             SaturatingProduct(context.limits.containerRatio, packedBytes))) {}

std::uint64_t PdfDecodeBudget::room() {
    const ContentLimits& limits = FContext.limits;
    const std::uint64_t fileCap =
        std::max(limits.fileFloorBytes, SaturatingProduct(limits.fileRatio, FContext.fileBytesRead));
    const std::uint64_t fileRoom = RoomUnder(fileCap, FContext.decodedBytes);
    if (fileRoom == 0) FContext.budgetSpent = true;
    const std::uint64_t room = std::min(RoomUnder(FContainerCap, FDecoded), fileRoom);
    if (room == 0) FSpent = true;
    return room;
}

void PdfDecodeBudget::spend(std::uint64_t bytes) {
    FDecoded += bytes;
    FContext.decodedBytes += bytes;
}

PdfPageAllowance PdfDecodeBudget::pageAllowance() {
    const ContentLimits& limits = FContext.limits;
    const std::uint64_t drawsLeft = RoomUnder(limits.pdfDocumentDraws, FDraws);
    if (drawsLeft == 0) FSpent = true;
    const std::uint64_t share = std::max<std::uint64_t>(FContainerCap / std::max<std::uint64_t>(limits.pdfPageShare, 1), 1);
    const std::uint64_t bytes = std::min(room(), share);
    if (FSpent) return {};
    return {bytes, std::min(drawsLeft, limits.pdfPageDraws)};
}

void PdfDecodeBudget::spendPage(const PdfDrawnPage& page) {
    spend(page.decodedBytes);
    FDraws += page.draws;
}

bool PdfDecodeBudget::stopRequested() const { return FContext.sink.stopRequested(); }
