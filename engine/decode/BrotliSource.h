#pragma once

#include "decode/CodingSource.h"

#include <memory>

// The HTTP coding `br` (RFC 7932), libbrotli's decoder: one stream, whose
// window is at most 16 MiB (large windows are not allowed).
class BrotliSource : public CodingSource {
public:
    BrotliSource(ByteSource& encoded, DecodeBudget& budget);
    ~BrotliSource() override;

private:
    struct State;  // libbrotli's, seen only by BrotliSource.cpp

    Step decodeSome(const std::uint8_t*& input, std::size_t& available, bool inputEnded,
                    std::uint8_t* output, std::size_t capacity, std::size_t& produced) override;

    std::unique_ptr<State> FState;
    bool FStarted = false;
    bool FStreamEnded = false;
};
