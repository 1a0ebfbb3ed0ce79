#include "read/DecodeBudget.h"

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

DecodeBudget::DecodeBudget(ReadContext& context, std::uint64_t packedBytes)
    : FContext(context),
      FContainerCap(std::max(context.limits.containerFloorBytes,
                             SaturatingProduct(context.limits.containerRatio, packedBytes))) {}

std::uint64_t DecodeBudget::room() {
    const ContentLimits& limits = FContext.limits;
    const std::uint64_t fileCap =
        std::max(limits.fileFloorBytes, SaturatingProduct(limits.fileRatio, FContext.fileBytesRead));
    const std::uint64_t fileRoom = RoomUnder(fileCap, FContext.decodedBytes);
    if (fileRoom == 0) FContext.budgetSpent = true;
    const std::uint64_t room = std::min(RoomUnder(FContainerCap, FDecoded), fileRoom);
    if (room == 0) FSpent = true;
    return room;
}

void DecodeBudget::spend(std::uint64_t bytes) {
    FDecoded += bytes;
    FContext.decodedBytes += bytes;
}

bool DecodeBudget::stopRequested() const { return FContext.sink.stopRequested(); }
