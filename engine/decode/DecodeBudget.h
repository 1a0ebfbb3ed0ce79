#pragma once

#include <cstdint>

struct ReadContext;

// What the decoders of one container (a web archive's HTTP payloads) may
// deliver together: as much as an archive may (ContentLimits' container floor,
// then its ratio to the container's bytes pulled so far), and never more than
// the chosen file has left. Every decoder that shares it spends from it, so a
// bomb in one payload ends there and leaves the run alone.
class DecodeBudget {
public:
    explicit DecodeBudget(ReadContext& context) : FContext(context) {}

    // The container pulled `bytes` more of its own.
    void notePacked(std::uint64_t bytes) { FPacked += bytes; }
    // How many more bytes may be decoded; 0 once a limit is reached (the
    // chosen file's marks ReadContext::budgetSpent).
    std::uint64_t room();
    void spend(std::uint64_t bytes);
    bool stopRequested() const;

private:
    ReadContext& FContext;
    std::uint64_t FPacked = 0;
    std::uint64_t FDecoded = 0;
};
