#pragma once

#include "io/ByteSource.h"
#include "base/UniqueFd.h"

#include <archive.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

struct ReadContext;

// The packed side of one container: libarchive pulls the container's bytes
// through it, block by block, from the parent source. Until the container
// commits (its first member decodes) the bytes pulled are kept, so that a
// content that only looks like a container can still be read raw from its
// first byte (replay()): in memory up to the replay limit, beyond it in an
// unnamed temporary file up to the spool limit.
class ArchiveInput {
public:
    // `outermost`: the source is the chosen file itself, whose bytes count
    // towards the file's limit (ReadContext::fileBytesRead).
    ArchiveInput(PeekableSource& source, ReadContext& context, bool outermost);
    ArchiveInput(const ArchiveInput&) = delete;
    ArchiveInput& operator=(const ArchiveInput&) = delete;

    // Copies the whole source, at most `limit` bytes, to an unnamed temporary
    // file that the archive is then read from with seeking (7z keeps its
    // index at the end). Returns false when the copy was cut at the limit,
    // no temporary file could be made or it could not take every byte; the
    // archive then does not decode and replay() still gives every byte.
    bool spool(std::uint64_t limit);

    // Reads the source through readAt() where it has a randomAccessSize(),
    // with seeking, in blocks of `blockBytes`; returns false where it has
    // none. The source's read() is left untouched, and nothing is kept to
    // replay.
    bool useRandomAccess(std::size_t blockBytes);

    // Opens `archive` over this input; returns archive_read_open's status.
    // Rethrows what the parent source threw while libarchive pulled.
    int open(archive* archive);

    // The next block of the parent for a decoder of its own (not libarchive),
    // counted and kept for replay() as libarchive's pulls are; empty at the
    // end. Valid until the next pull. Not for an input spooled or seeking.
    std::basic_string_view<std::uint8_t> pull();

    // Bytes pulled from the parent so far.
    std::uint64_t packedBytes() const { return FPacked; }
    // What the limits of the container's members grow with (MemberFrame):
    // the bytes pulled, or where the parent is a compressed stream's content
    // (ReadContext::decompressed), the stream's packed bytes.
    const std::uint64_t& packedCounter() const { return *FLimitPacked; }

    // The container decoded something: the kept bytes are let go.
    void commit();
    // True while replay() can still give the content from its first byte.
    bool canReplay() const { return !FReplayLost; }
    // The content from its first byte: the bytes pulled, then the rest of the
    // parent. Only when canReplay(); read once.
    ByteSource& replay() { return FReplay; }

    // The packed bytes from `position` on (where libarchive stopped at a
    // header it could not read): those it may still have held, from the last
    // two blocks pulled, then the rest of the parent. Null when `position`
    // lies before them, or the input is spooled or seeks. Read once, after
    // libarchive is done with this input.
    ByteSource* restFrom(std::uint64_t position);
    // True when restFrom(`position`) would give the bytes from there on.
    bool holds(std::uint64_t position) const;

    // Throws again what the parent source threw inside a libarchive call:
    // call after each one (an exception must not cross libarchive's C frames).
    void rethrowPending();

private:
    class Replay : public ByteSource {
    public:
        explicit Replay(ArchiveInput& input) : FInput(input) {}
        std::size_t read(std::uint8_t* buffer, std::size_t capacity) override;
        // False also when a kept byte could not be read back.
        bool complete() const override { return !FLost && FInput.FSource.complete(); }

    private:
        ArchiveInput& FInput;
        std::uint64_t FPosition = 0;  // in the spool or kept file, then the kept bytes
        bool FLost = false;
    };

    class Rest : public ByteSource {
    public:
        Rest(ArchiveInput& input, std::uint64_t position) : FInput(input), FPosition(position) {}
        std::size_t read(std::uint8_t* buffer, std::size_t capacity) override;
        bool complete() const override { return FInput.FSource.complete(); }

    private:
        ArchiveInput& FInput;
        std::uint64_t FPosition;  // in the packed bytes
    };

    static la_ssize_t readBlock(archive* archive, void* self, const void** block);
    static la_int64_t seek(archive* archive, void* self, la_int64_t offset, int whence);
    la_ssize_t pullFromSource();
    la_ssize_t pullFromSpool();
    void count(std::size_t size);
    // Keeps pulled bytes for replay() while the container is not committed.
    void keep(const std::uint8_t* bytes, std::size_t size);
    void loseReplay();

    PeekableSource& FSource;
    ReadContext& FContext;
    bool FOutermost;
    std::vector<std::uint8_t> FBlock;
    std::size_t FBlockSize = 0;          // bytes of FBlock pulled last
    std::vector<std::uint8_t> FPrevious;  // the block pulled before it
    std::size_t FPreviousSize = 0;
    std::unique_ptr<Rest> FRest;
    std::vector<std::uint8_t> FKept;  // pulled while not committed, after FKeptFile's
    UniqueFd FKeptFile;               // what the replay limit did not let stay in memory
    std::uint64_t FKeptFileSize = 0;
    bool FCommitted = false;
    bool FReplayLost = false;
    std::uint64_t FPacked = 0;
    const std::uint64_t* FLimitPacked = &FPacked;
    UniqueFd FSpool;                  // open when spooled
    bool FRandomAccess = false;       // read like the spool, from the source itself
    std::uint64_t FSpoolSize = 0;
    std::uint64_t FSpoolPosition = 0;
    std::exception_ptr FPending;
    Replay FReplay{*this};
};
