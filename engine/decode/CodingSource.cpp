/*
 * Runs the loop every content decoder shares: read() keeps the unconsumed encoded bytes in
 * FInput[FBegin, FEnd), passes them to the subclass's decodeSome() and returns as soon as it
 * produces output, charging that output to the budget. When a call yields nothing, refill()
 * compacts the buffer and reads more. Once FEnded is set, read() returns 0 from then on.
 */
#include "decode/CodingSource.h"

#include "decode/DecodeBudget.h"

#include <algorithm>
#include <cstring>

namespace {

// This is also the most input a decoder can be shown at once; if it still decodes nothing with a
// full buffer, read() ends as damaged.
constexpr std::size_t kInputBytes = std::size_t{64} << 10;

}  // namespace

CodingSource::CodingSource(ByteSource& encoded, DecodeBudget& budget)
    : FEncoded(encoded), FBudget(budget), FInput(kInputBytes) {}

CodingSource::~CodingSource() = default;

bool CodingSource::refill() {
    if (FInputEnded) return false;
    if (FBegin > 0) {
        std::memmove(FInput.data(), FInput.data() + FBegin, FEnd - FBegin);
        FEnd -= FBegin;
        FBegin = 0;
    }
    if (FEnd == FInput.size()) return false;
    const std::size_t got = FEncoded.read(FInput.data() + FEnd, FInput.size() - FEnd);
    if (got == 0) {
        FInputEnded = true;
        return false;
    }
    FEnd += got;
    return true;
}

std::size_t CodingSource::read(std::uint8_t* buffer, std::size_t capacity) {
    if (FEnded) return 0;
    if (FBudget.stopRequested()) {
        FStopped = FEnded = true;
        return 0;
    }
    const std::uint64_t room = FBudget.room();
    if (room == 0) {
        FCut = FEnded = true;
        return 0;
    }
    // The budget's room caps the output, so a capacity of 8192 with 100 bytes of room asks for at
    // most 100.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, room));
    if (FBegin == FEnd) refill();
    for (;;) {
        const bool endedBefore = FInputEnded;
        const std::uint8_t* input = FInput.data() + FBegin;
        std::size_t available = FEnd - FBegin;
        std::size_t produced = 0;
        const Step step = decodeSome(input, available, FInputEnded, buffer, wanted, produced);
        const std::size_t consumed = (FEnd - FBegin) - available;
        FBegin += consumed;
        if (produced > 0) {
            FBudget.spend(produced);
            FDelivered += produced;
            return produced;
        }
        if (step == Step::Ended) {
            FEnded = true;
            return 0;
        }
        bool damaged = step == Step::Damaged;
        if (!damaged && consumed > 0) {
            if (FBegin == FEnd) refill();
            continue;
        }
        // No progress: more input is wanted. None comes (the stream is cut
        // short), or the buffer is full and still nothing decodes.
        if (!damaged) damaged = endedBefore || (!refill() && !FInputEnded);
        if (damaged) {
            FDamaged = FEnded = true;
            return 0;
        }
    }
}
