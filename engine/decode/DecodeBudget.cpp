/*
 * Works out how much the decoders sharing one budget may still deliver, from the container's cap
 * and the chosen file's.
 */
#include "decode/DecodeBudget.h"

#include "read/ReadContext.h"

#include <algorithm>
#include <limits>

namespace {

// This clamps to the maximum instead of wrapping, so a huge ratio times many bytes still gives a
// huge cap.
std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return a * b;
}

std::uint64_t roomUnder(std::uint64_t cap, std::uint64_t used) { return cap > used ? cap - used : 0; }

}  // namespace

std::uint64_t DecodeBudget::room() {
    const ContentLimits& limits = FContext.limits;
    // Each cap is the larger of its floor and the ratio times the bytes read: a floor of 1000, a
    // ratio of 10 and 50 bytes give max(1000, 500) = 1000.
    const std::uint64_t containerCap =
        std::max(limits.containerFloorBytes, saturatingProduct(limits.containerRatio, FPacked));
    const std::uint64_t fileCap =
        std::max(limits.fileFloorBytes, saturatingProduct(limits.fileRatio, FContext.fileBytesRead));
    const std::uint64_t fileRoom = roomUnder(fileCap, FContext.decodedBytes);
    // Only the file's limit sets this flag; reaching the container's limit does not.
    if (fileRoom == 0) FContext.budgetSpent = true;
    return std::min(roomUnder(containerCap, FDecoded), fileRoom);
}

void DecodeBudget::spend(std::uint64_t bytes) {
    FDecoded += bytes;
    FContext.decodedBytes += bytes;
}

bool DecodeBudget::stopRequested() const { return FContext.sink.stopRequested(); }
