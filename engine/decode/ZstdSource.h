#pragma once

#include "decode/CodingSource.h"

#include <memory>

// The HTTP coding `zstd` (RFC 8878), libzstd's streaming decoder: one frame
// after another to the end. A frame that asks for a window over 16 MiB is
// taken for damage (HTTP allows 8 MiB), so a hostile frame cannot make the
// decoder take more memory than that.
class ZstdSource : public CodingSource {
public:
    ZstdSource(ByteSource& encoded, DecodeBudget& budget);
    ~ZstdSource() override;

private:
    struct Context;  // libzstd's, seen only by ZstdSource.cpp

    Step decodeSome(const std::uint8_t*& input, std::size_t& available, bool inputEnded,
                    std::uint8_t* output, std::size_t capacity, std::size_t& produced) override;

    std::unique_ptr<Context> FContext;
    bool FFrameOpen = false;  // a frame has begun and not yet been flushed whole
};
