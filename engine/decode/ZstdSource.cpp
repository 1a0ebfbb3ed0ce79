/*
 * Drives libzstd's streaming decoder from the shared read loop, one frame after another, with the
 * window limited to 2^24 bytes.
 */
#include "decode/ZstdSource.h"

#include <zstd.h>

struct ZstdSource::Context {
    // If creation fails this is null, and decodeSome() then reports Damaged on its first call.
    ZSTD_DCtx* decoder = ZSTD_createDCtx();
    ~Context() { ZSTD_freeDCtx(decoder); }
};

ZstdSource::ZstdSource(ByteSource& encoded, DecodeBudget& budget)
    : CodingSource(encoded, budget), FContext(std::make_unique<Context>()) {
    // A frame asking for a window above 2^24 makes ZSTD_decompressStream return an error, which
    // decodeSome() reports as Damaged.
    if (FContext->decoder) ZSTD_DCtx_setParameter(FContext->decoder, ZSTD_d_windowLogMax, 24);
}

ZstdSource::~ZstdSource() = default;

CodingSource::Step ZstdSource::decodeSome(const std::uint8_t*& input, std::size_t& available,
                                          bool inputEnded, std::uint8_t* output, std::size_t capacity,
                                          std::size_t& produced) {
    if (!FContext->decoder) return Step::Damaged;
    // Between frames: the end, or the next frame.
    if (!FFrameOpen && available == 0) return inputEnded ? Step::Ended : Step::More;
    ZSTD_inBuffer in{input, available, 0};
    ZSTD_outBuffer out{output, capacity, 0};
    const std::size_t hint = ZSTD_decompressStream(FContext->decoder, &out, &in);
    input += in.pos;
    available -= in.pos;
    produced = out.pos;
    if (ZSTD_isError(hint)) return Step::Damaged;
    // 0: a frame was decoded and flushed whole.
    FFrameOpen = hint != 0;
    return Step::More;
}
