#pragma once

#include "io/ByteSource.h"
#include "read/ReadContext.h"

#include <cstdint>
#include <memory>

class ArchiveInput;

// The compressions decoded here rather than by libarchive, which drops the
// block it was filling when a stream breaks off.
enum class StreamCodec {
    Gzip,  // zlib: member after member, each CRC-32 and length checked
    Xz,    // liblzma: stream after stream with their padding, each check checked
};

// The decoded bytes of a gzip or xz stream, given as they are decoded: every
// byte decoded before the stream breaks off or turns out damaged is
// delivered, in a pipe as well as from a file. A stream whose checks do not
// match, that is cut short or that goes on with what is not its codec's
// (after a first gzip member, bytes that do not start like one are not
// gzip's and end the stream) is damaged(). It ends early, and is then not
// complete(), when damaged, when a stop was requested or when the limits are
// reached: its own (frame(), as one member of a container) and those around
// it (DecodeAllowance). The packed bytes are pulled through `input`, which
// keeps them for a replay until the caller commits.
class CompressedStream : public ByteSource {
public:
    CompressedStream(ArchiveInput& input, ReadContext& context, StreamCodec codec);
    ~CompressedStream() override;
    CompressedStream(const CompressedStream&) = delete;
    CompressedStream& operator=(const CompressedStream&) = delete;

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

    // Reads what is left, within the limits, and drops it: the checks of
    // the rest are made too.
    void drain();

    class Decoder;  // one codec's library

private:
    ArchiveInput& FInput;
    ReadContext& FContext;
    MemberFrame FFrame;
    std::unique_ptr<Decoder> FDecoder;
    std::uint64_t FDelivered = 0;
    bool FEnded = false;
    bool FDamaged = false;
    bool FCut = false;
    bool FOuterSpent = false;
    bool FStopped = false;
};
