#pragma once

#include <cstdint>

struct ReadContext;

// What the streams of one container that is no archive may decode together
// (a PDF's pages and embedded files, a compound file's streams and record
// text, a web archive's HTTP payloads): as much as an archive of the
// container's packed bytes may (ContentLimits' container floor and ratio),
// and never more than the members around it and the chosen file leave. Every
// decoder that shares it spends from it, so a bomb ends its container, never
// the run.
class DecodeBudget {
public:
    // `packedBytes`: the container's size when known at the start; a
    // container read as it streams adds its bytes with notePacked().
    explicit DecodeBudget(ReadContext& context, std::uint64_t packedBytes = 0)
        : FContext(context), FPacked(packedBytes) {}

    void notePacked(std::uint64_t bytes) { FPacked += bytes; }
    // How many more bytes may be decoded; 0 marks the budget spent (and the
    // chosen file's limit marks ReadContext::budgetSpent).
    std::uint64_t room();
    void spend(std::uint64_t bytes);
    bool spent() const { return FSpent; }
    bool stopRequested() const;

protected:
    ReadContext& context() const { return FContext; }
    std::uint64_t packed() const { return FPacked; }
    void markSpent() { FSpent = true; }

private:
    ReadContext& FContext;
    std::uint64_t FPacked;
    std::uint64_t FDecoded = 0;
    bool FSpent = false;
};
