#pragma once

#include "decode/CodingSource.h"

#include <memory>

// The HTTP codings of zlib's deflate: `gzip` (and `x-gzip`), one gzip member
// after another to the end, and `deflate`, which servers send zlib-wrapped
// as the standard says or as raw deflate as some have always done: told by
// the first two bytes (a zlib header's check bits).
class InflateSource : public CodingSource {
public:
    enum class Wrapping { Gzip, Deflate };
    InflateSource(ByteSource& encoded, DecodeBudget& budget, Wrapping wrapping);
    ~InflateSource() override;

private:
    struct Stream;  // zlib's z_stream, seen only by InflateSource.cpp

    Step decodeSome(const std::uint8_t*& input, std::size_t& available, bool inputEnded,
                    std::uint8_t* output, std::size_t capacity, std::size_t& produced) override;
    bool start(int windowBits);

    Wrapping FWrapping;
    std::unique_ptr<Stream> FStream;
    bool FBetweenMembers = false;  // a gzip member ended; another may follow
    bool FStreamEnded = false;     // the deflate stream ended
};
