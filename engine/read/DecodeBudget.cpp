#include "read/DecodeBudget.h"

#include "read/DecodeAllowance.h"
#include "read/ReadContext.h"

#include <algorithm>

std::uint64_t DecodeBudget::room() {
    const std::uint64_t cap = ContainerCap(FContext.limits, FPacked);
    const std::uint64_t own = cap > FDecoded ? cap - FDecoded : 0;
    const std::uint64_t room = std::min(own, EnclosingRoom(FContext, FContext.member));
    if (room == 0) FSpent = true;
    return room;
}

void DecodeBudget::spend(std::uint64_t bytes) {
    FDecoded += bytes;
    FContext.decodedBytes += bytes;
}

bool DecodeBudget::stopRequested() const { return FContext.sink.stopRequested(); }
