#include "formats/compound/CompoundStreamSource.h"

#include "formats/compound/GsfByteInput.h"
#include "read/DecodeBudget.h"

#include <algorithm>

CompoundStreamSource::CompoundStreamSource(GsfInput* stream, GsfByteInput& input, DecodeBudget& budget)
    : FStream(stream), FInput(input), FBudget(budget),
      FSize(static_cast<std::uint64_t>(std::max<gsf_off_t>(gsf_input_size(stream), 0))) {}

std::size_t CompoundStreamSource::readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity) {
    if (offset >= FSize) return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, FSize - offset));
    const bool moved = !gsf_input_seek(FStream, static_cast<gsf_off_t>(offset), G_SEEK_SET);
    const bool got = moved && gsf_input_read(FStream, count, buffer) != nullptr;
    FInput.rethrowPending();
    return got ? count : 0;
}

std::size_t CompoundStreamSource::read(std::uint8_t* buffer, std::size_t capacity) {
    if (FDamaged || FCut || FStopped || FPosition >= FSize) return 0;
    if (FBudget.stopRequested()) {
        FStopped = true;
        return 0;
    }
    const std::uint64_t room = FBudget.room();
    if (room == 0) {
        FCut = true;
        return 0;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, room));
    const std::size_t got = readAt(FPosition, buffer, want);
    if (got == 0) {
        FDamaged = true;
        return 0;
    }
    FPosition += got;
    FBudget.spend(got);
    return got;
}

void CompoundStreamSource::drain() {
    std::uint8_t buffer[16384];
    while (read(buffer, sizeof buffer) > 0) {
    }
}
