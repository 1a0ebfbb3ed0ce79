#pragma once

#include "io/ByteSource.h"

#include <gsf/gsf-input.h>

#include <cstdint>

class DecodeBudget;
class GsfByteInput;

// The bytes of one stream of a compound file, reassembled by libgsf from its
// sectors or the mini stream. read() delivers them from the first byte, each
// paid for from the compound file's budget: the stream ends early, and is then
// not complete(), when its sectors cannot be read, when the budget is spent
// (cut()) or when a stop was requested. Its bytes can also be had in any
// order (readAt(), not paid for: what a compound file inside it reads to
// find its own streams), so such a file is read in place.
class CompoundStreamSource : public ByteSource {
public:
    // `stream` (not owned) and `input`, the compound file's, must outlive
    // this source.
    CompoundStreamSource(GsfInput* stream, GsfByteInput& input, DecodeBudget& budget);

    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override;
    bool complete() const override { return !FDamaged && !FCut && !FStopped; }
    std::optional<std::uint64_t> randomAccessSize() override { return FSize; }
    std::size_t readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity) override;

    bool damaged() const { return FDamaged; }
    bool cut() const { return FCut; }
    std::uint64_t size() const { return FSize; }

    // Reads what is left, within the budget, and drops it.
    void drain();

private:
    GsfInput* FStream;
    GsfByteInput& FInput;
    DecodeBudget& FBudget;
    std::uint64_t FSize;
    std::uint64_t FPosition = 0;
    bool FDamaged = false;
    bool FCut = false;
    bool FStopped = false;
};
