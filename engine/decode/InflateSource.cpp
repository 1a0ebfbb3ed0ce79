#include "decode/InflateSource.h"

#include <zlib.h>

struct InflateSource::Stream {
    z_stream z{};
    bool started = false;
    ~Stream() {
        if (started) inflateEnd(&z);
    }
};

InflateSource::InflateSource(ByteSource& encoded, DecodeBudget& budget, Wrapping wrapping)
    : CodingSource(encoded, budget), FWrapping(wrapping), FStream(std::make_unique<Stream>()) {}

InflateSource::~InflateSource() = default;

bool InflateSource::start(int windowBits) {
    if (inflateInit2(&FStream->z, windowBits) != Z_OK) return false;
    FStream->started = true;
    return true;
}

namespace {

// RFC 1950: compression method 8, a window of at most 32 KiB, and the
// header's two bytes a multiple of 31.
bool isZlibHeader(std::uint8_t first, std::uint8_t second) {
    return (first & 0x0F) == 8 && (first >> 4) <= 7 && ((first << 8) | second) % 31 == 0;
}

}  // namespace

CodingSource::Step InflateSource::decodeSome(const std::uint8_t*& input, std::size_t& available,
                                             bool inputEnded, std::uint8_t* output,
                                             std::size_t capacity, std::size_t& produced) {
    if (!FStream->started) {
        // An empty body (a 304 or a HEAD answered with its coding named).
        if (available == 0 && inputEnded) return Step::Ended;
        if (FWrapping == Wrapping::Gzip) {
            if (!start(16 + MAX_WBITS)) return Step::Damaged;
        } else {
            if (available < 2) return inputEnded ? (available == 0 ? Step::Ended : Step::Damaged) : Step::More;
            if (!start(isZlibHeader(input[0], input[1]) ? MAX_WBITS : -MAX_WBITS)) return Step::Damaged;
        }
    }
    if (FStreamEnded) {
        // A deflate body is one stream; what follows it is no part of it.
        if (available > 0) return Step::Damaged;
        return inputEnded ? Step::Ended : Step::More;
    }
    if (FBetweenMembers) {
        // Another gzip member, or the end; anything else after a member is damage.
        if (available == 0) return inputEnded ? Step::Ended : Step::More;
        if (available < 2 && !inputEnded) return Step::More;
        if (available < 2 || input[0] != 0x1F || input[1] != 0x8B) return Step::Damaged;
        if (inflateReset(&FStream->z) != Z_OK) return Step::Damaged;
        FBetweenMembers = false;
    }
    z_stream& z = FStream->z;
    z.next_in = const_cast<Bytef*>(input);
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(available, 1u << 30));
    z.next_out = output;
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(capacity, 1u << 30));
    const uInt inBefore = z.avail_in;
    const int status = inflate(&z, Z_NO_FLUSH);
    const std::size_t consumed = inBefore - z.avail_in;
    input += consumed;
    available -= consumed;
    produced = static_cast<std::size_t>(z.next_out - output);
    switch (status) {
    case Z_OK:
        return Step::More;
    case Z_BUF_ERROR:  // no progress possible: more input wanted
        return Step::More;
    case Z_STREAM_END:
        if (FWrapping == Wrapping::Gzip) {
            FBetweenMembers = true;
            return Step::More;
        }
        FStreamEnded = true;
        return Step::More;
    default:
        return Step::Damaged;
    }
}
