#include "decode/BrotliSource.h"

#include <brotli/decode.h>

struct BrotliSource::State {
    BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    ~State() {
        if (decoder) BrotliDecoderDestroyInstance(decoder);
    }
};

BrotliSource::BrotliSource(ByteSource& encoded, DecodeBudget& budget)
    : CodingSource(encoded, budget), FState(std::make_unique<State>()) {}

BrotliSource::~BrotliSource() = default;

CodingSource::Step BrotliSource::decodeSome(const std::uint8_t*& input, std::size_t& available,
                                            bool inputEnded, std::uint8_t* output,
                                            std::size_t capacity, std::size_t& produced) {
    if (!FState->decoder) return Step::Damaged;
    if (!FStarted && available == 0 && inputEnded) return Step::Ended;  // an empty body
    FStarted = true;
    if (FStreamEnded) {
        if (available > 0) return Step::Damaged;  // bytes after the stream
        return inputEnded ? Step::Ended : Step::More;
    }
    std::size_t availableOut = capacity;
    std::uint8_t* next = output;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(FState->decoder, &available, &input, &availableOut, &next, nullptr);
    produced = capacity - availableOut;
    switch (result) {
    case BROTLI_DECODER_RESULT_SUCCESS:
        FStreamEnded = true;
        return Step::More;
    case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
    case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        return Step::More;
    default:
        return Step::Damaged;
    }
}
