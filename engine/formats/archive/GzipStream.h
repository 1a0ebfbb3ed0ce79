#pragma once

#include "io/ByteSource.h"
#include "read/ReadContext.h"

#include <cstdint>
#include <memory>

class ArchiveInput;

// The decoded bytes of a gzip stream (zlib), member after member as gzip
// reads them, given as they are decoded: every byte decoded before the
// stream breaks off or turns out damaged is delivered, in a pipe as well as
// from a file. Each member's CRC-32 and length are checked against its
// trailer; a stream that does not match, is cut short or has a member whose
// header is none (after a first member, bytes that do not start like one
// are not gzip's and end the stream) is damaged(). It ends early, and is
// then not complete(), when damaged, when a stop was requested or when the
// limits are reached: its own (frame(), as one member of a container) and
// those around it (DecodeAllowance). The packed bytes are pulled through
// `input`, which keeps them for a replay until the caller commits.
class GzipStream : public ByteSource {
public:
    GzipStream(ArchiveInput& input, ReadContext& context);
    ~GzipStream() override;
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override;
    bool complete() const override { return !FDamaged && !FCut && !FOuterSpent && !FStopped; }

    bool damaged() const { return FDamaged; }
    bool cut() const { return FCut; }                // its own limit was reached
    bool outerSpent() const { return FOuterSpent; }  // a limit around it was
    std::uint64_t delivered() const { return FDelivered; }
    const MemberFrame& frame() const { return FFrame; }
    // The stream has no limit of its own from now on: an archive it holds
    // gives each of its members one.
    void leaveLimitsToMembers() { FFrame.containerPacked = nullptr; }

    // Reads what is left, within the limits, and drops it: the trailers of
    // the rest are checked too.
    void drain();

private:
    struct Inflater;

    ArchiveInput& FInput;
    ReadContext& FContext;
    MemberFrame FFrame;
    std::unique_ptr<Inflater> FInflater;
    std::uint64_t FDelivered = 0;
    bool FInputEnded = false;
    bool FBetweenMembers = false;  // a member ended; another may follow
    bool FEnded = false;
    bool FDamaged = false;
    bool FCut = false;
    bool FOuterSpent = false;
    bool FStopped = false;
};
