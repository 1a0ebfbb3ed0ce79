#pragma once

#include <cstdint>

struct ReadContext;

// What the streams of one container that is no archive may decode together
// (a PDF's pages, metadata and embedded files; a compound file's streams and
// the text of its records): as much as an archive of the container's size
// may (ContentLimits' container floor and ratio), and never more than the
// chosen file has left. Once a stream is cut at the limit the budget is spent
// and the reader ends the container.
class DecodeBudget {
public:
    DecodeBudget(ReadContext& context, std::uint64_t packedBytes);

    // How many more bytes may be decoded; 0 marks the budget spent.
    std::uint64_t room();
    void spend(std::uint64_t bytes);
    bool spent() const { return FSpent; }
    bool stopRequested() const;

private:
    ReadContext& FContext;
    std::uint64_t FContainerCap;
    std::uint64_t FDecoded = 0;
    bool FSpent = false;
};
