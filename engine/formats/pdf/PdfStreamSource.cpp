/*
 * Pulls a Poppler stream's decoded bytes block by block and pays for each block from a
 * DecodeBudget. The constructor resets the stream, each read first checks for a stop and then for
 * room, and the destructor closes the stream. Only running out of room marks the source cut.
 */
#include "formats/pdf/PdfStreamSource.h"

#include "read/DecodeBudget.h"

#include <poppler/Object.h>
#include <poppler/Stream.h>

#include <algorithm>

namespace {

constexpr std::size_t kMaxPull = std::size_t{1} << 20;

}  // namespace

PdfStreamSource::PdfStreamSource(Stream* stream, DecodeBudget& budget)
    : FStream(stream), FBudget(budget) {
    if (FStream) {
        FStream->reset();
    } else {
        FEnded = true;
    }
}

PdfStreamSource::~PdfStreamSource() {
    if (FStream) FStream->close();
}

std::size_t PdfStreamSource::read(std::uint8_t* buffer, std::size_t capacity) {
    if (FEnded) return 0;
    if (FBudget.stopRequested()) {
        FEnded = true;  // the reader returns at once; nothing is named for a stop
        return 0;
    }
    const std::uint64_t room = FBudget.room();
    if (room == 0) {
        FCut = FEnded = true;
        return 0;
    }
    // The 1 MiB cap keeps the int cast in range; a capacity of 65536 with room 1000 asks for 1000.
    const auto want = static_cast<int>(std::min<std::uint64_t>({capacity, room, kMaxPull}));
    const int got = FStream->doGetChars(want, buffer);
    if (got <= 0) {
        FEnded = true;
        return 0;
    }
    FBudget.spend(static_cast<std::uint64_t>(got));
    return static_cast<std::size_t>(got);
}

bool PdfStreamSource::drain() {
    std::uint8_t buffer[64 << 10];
    while (read(buffer, sizeof buffer) > 0) {
    }
    return complete();
}
