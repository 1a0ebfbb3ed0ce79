#pragma once

#include "io/ByteSource.h"
#include "read/ReadContext.h"

#include <archive.h>

#include <cstdint>

class ArchiveInput;
struct ReadContext;

// The data of the member whose header libarchive read last, as a stream,
// taken block by block (archive_read_data_block), so that every byte decoded
// before a fault is delivered (also the last block of a member whose
// checksum fails). It ends early, and is then not complete(), when the data
// is damaged, when a stop was requested, or when the expansion limits are
// reached: the member's own (frame(), which also bounds what is found inside
// it while it is the context's innermost member, MemberScope) and those of
// the members around it and of the chosen file (DecodeAllowance). Bytes
// past a limit are never delivered. The holes of a sparse member read as
// zeros.
class ArchiveMemberSource : public ByteSource {
public:
    ArchiveMemberSource(archive* archive, ArchiveInput& input, ReadContext& context);

    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override;
    bool complete() const override { return !FDamaged && !FCut && !FOuterSpent && !FStopped; }

    bool damaged() const { return FDamaged; }  // libarchive could not decode the data
    bool cut() const { return FCut; }          // the member's own limit was reached
    // A limit around the member was reached: its container ends too.
    bool outerSpent() const { return FOuterSpent; }
    bool ended() const { return FEnded; }
    std::uint64_t delivered() const { return FDelivered; }
    const MemberFrame& frame() const { return FFrame; }

    // Reads what is left of the data, within the limits, and drops it: a
    // member that a reader left unfinished still costs no more than allowed.
    void drain();
    // Passes over the rest of a member that reached its own limit, for a
    // container where libarchive decodes what it passes over (a compressed
    // tar, a zip member of unknown size): that is counted towards the limits
    // around the member, and ends, outerSpent(), when one is reached.
    void passOver();

private:
    // Takes libarchive's next block; false at the end or on damage.
    bool nextBlock();

    archive* FArchive;
    ArchiveInput& FInput;
    ReadContext& FContext;
    MemberFrame FFrame;
    const std::uint8_t* FBlock = nullptr;  // libarchive's, valid until its next call
    std::size_t FBlockLeft = 0;
    std::uint64_t FHole = 0;    // zeros to deliver before FBlock
    std::uint64_t FOffset = 0;  // in the member, past FBlock's end
    std::uint64_t FDelivered = 0;
    bool FLastBlock = false;  // the block taken is the last: the data was damaged
    bool FEnded = false;
    bool FDamaged = false;
    bool FCut = false;
    bool FOuterSpent = false;
    bool FStopped = false;
};
