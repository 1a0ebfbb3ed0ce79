#include "formats/archive/ArchiveMemberSource.h"

#include "formats/archive/ArchiveInput.h"
#include "read/DecodeAllowance.h"

#include <algorithm>
#include <cstring>

ArchiveMemberSource::ArchiveMemberSource(archive* archive, ArchiveInput& input, ReadContext& context)
    : FArchive(archive), FInput(input), FContext(context),
      FFrame{&input.packedCounter(), context.decodedBytes, context.member} {}

bool ArchiveMemberSource::nextBlock() {
    if (FLastBlock) return false;
    const void* data = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(FArchive, &data, &size, &offset);
    FInput.rethrowPending();
    if (status == ARCHIVE_EOF) return false;
    // RETRY and WARN are damage too: the data is not known to be whole. A
    // WARN may come with the member's last block (a zip whose CRC fails
    // checks it there): what it decoded is still delivered.
    if (status != ARCHIVE_OK) {
        FDamaged = true;
        if (status != ARCHIVE_WARN || !data || size == 0) return false;
        FLastBlock = true;
    }
    // Data that libarchive places before what it delivered is a hole: zeros.
    if (offset >= 0 && static_cast<std::uint64_t>(offset) > FOffset) {
        FHole = static_cast<std::uint64_t>(offset) - FOffset;
    }
    FBlock = static_cast<const std::uint8_t*>(data);
    FBlockLeft = size;
    FOffset += FHole + size;
    return true;
}

std::size_t ArchiveMemberSource::read(std::uint8_t* buffer, std::size_t capacity) {
    if (FEnded) return 0;
    if (FContext.sink.stopRequested()) {
        FStopped = FEnded = true;
        return 0;
    }
    while (FHole == 0 && FBlockLeft == 0) {
        if (!nextBlock()) {
            FEnded = true;
            return 0;
        }
    }
    const DecodeRoom room = RoomFor(FContext, FFrame);
    if (room.bytes() == 0) {
        (room.outer == 0 ? FOuterSpent : FCut) = true;
        FEnded = true;
        return 0;
    }
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, room.bytes()));
    if (FHole > 0) {
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, FHole));
        std::memset(buffer, 0, count);
        FHole -= count;
    } else {
        count = std::min(count, FBlockLeft);
        std::memcpy(buffer, FBlock, count);
        FBlock += count;
        FBlockLeft -= count;
    }
    FContext.decodedBytes += count;
    FDelivered += count;
    return count;
}

void ArchiveMemberSource::drain() { ReadToEnd(*this); }

void ArchiveMemberSource::passOver() {
    while (!FLastBlock && !FOuterSpent && !FContext.sink.stopRequested()) {
        if (EnclosingRoom(FContext, FFrame.outer) == 0) {
            FOuterSpent = true;
            return;
        }
        const void* data = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(FArchive, &data, &size, &offset);
        FInput.rethrowPending();
        if (status != ARCHIVE_OK) {
            if (status != ARCHIVE_EOF) FDamaged = true;
            return;
        }
        FContext.decodedBytes += size;
    }
}
