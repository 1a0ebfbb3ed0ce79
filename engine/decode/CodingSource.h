#pragma once

#include "io/ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class DecodeBudget;

// A stream decoded from another, block by block: the frame every content
// decoder shares. It pulls the encoded bytes a buffer at a time and hands
// them to decodeSome(); what that delivers is spent from the budget, so no
// decoder ever delivers past it. It ends early, and is then not complete(),
// when the encoded data is damaged or cut short (damaged()), when the
// budget is reached (cut()) or when a stop is requested.
class CodingSource : public ByteSource {
public:
    CodingSource(ByteSource& encoded, DecodeBudget& budget);
    ~CodingSource() override;
    CodingSource(const CodingSource&) = delete;
    CodingSource& operator=(const CodingSource&) = delete;

    std::size_t read(std::uint8_t* buffer, std::size_t capacity) final;
    bool complete() const override { return !FDamaged && !FCut && !FStopped && FEncoded.complete(); }

    bool damaged() const { return FDamaged; }
    bool cut() const { return FCut; }
    // Bytes decoded so far.
    std::uint64_t delivered() const { return FDelivered; }

protected:
    enum class Step {
        More,     // went on: gave output, or wants more input than `available`
        Ended,    // the encoded stream ended here, whole
        Damaged,  // the data is not of this encoding (from here on)
    };
    // Decodes from `input` (`available` bytes; the decoder advances both by
    // what it consumed) into `output` (up to `capacity` > 0 bytes, `produced`
    // set to how many). `inputEnded`: no more input comes after `available`.
    virtual Step decodeSome(const std::uint8_t*& input, std::size_t& available, bool inputEnded,
                            std::uint8_t* output, std::size_t capacity, std::size_t& produced) = 0;

private:
    // Moves the unconsumed input to the front and reads more behind it;
    // false when nothing more could be read.
    bool refill();

    ByteSource& FEncoded;
    DecodeBudget& FBudget;
    std::vector<std::uint8_t> FInput;
    std::size_t FBegin = 0;  // unconsumed input is FInput[FBegin, FEnd)
    std::size_t FEnd = 0;
    std::uint64_t FDelivered = 0;
    bool FInputEnded = false;
    bool FEnded = false;
    bool FDamaged = false;
    bool FCut = false;
    bool FStopped = false;
};
