#pragma once

#include "base/UniqueFd.h"
#include "collect/ResultList.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One spilled part of the result list: its entries in the result's order,
// each with the position the list first met it at and its tally, in an
// unnamed temporary file (MakeUnnamedFile: nothing is left behind, whatever
// ends the process). A record is the address's length (LEB128), its bytes,
// the position (8 bytes) and, with tallies, the tally (12 bytes).
struct SpilledRun {
    UniqueFd file;  // positioned at its start
    std::uint64_t count = 0;
};

// Writes one run, buffered. Throws Failure(StreamWriteError) when the
// file cannot be made or written (a full disk, a size limit).
class SpillRunWriter {
public:
    explicit SpillRunWriter(bool tallies);

    void add(std::string_view address, std::uint64_t position, const EntryTally& tally);
    // Writes what is buffered and rewinds the file for reading.
    SpilledRun finish();

private:
    void flush();

    UniqueFd FFile;
    std::vector<char> FBuffer;
    std::size_t FUsed = 0;
    bool FTallies;
    std::uint64_t FCount = 0;
};

// Reads one run back, a record at a time, through a buffer of its own.
// Throws Failure(StreamReadError) when a read fails or a record is cut.
class SpillRunReader {
public:
    SpillRunReader(SpilledRun run, bool tallies, std::size_t bufferBytes);

    // Moves to the next record; false at the end.
    bool next();
    // The current record's; the address is valid until next().
    std::string_view address() const { return FAddress; }
    std::uint64_t position() const { return FPosition; }
    const EntryTally& tally() const { return FTally; }
    std::uint64_t count() const { return FRun.count; }
    // Starts again from the first record.
    void rewind();

private:
    // Makes `bytes` unread bytes available, reading more; false at the end
    // of the file with none unread.
    bool have(std::size_t bytes);

    SpilledRun FRun;
    bool FTallies;
    std::vector<char> FBuffer;
    std::size_t FBegin = 0;
    std::size_t FEnd = 0;
    std::string_view FAddress;
    std::uint64_t FPosition = 0;
    EntryTally FTally;
};
