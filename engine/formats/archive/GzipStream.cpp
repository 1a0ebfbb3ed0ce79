#include "formats/archive/GzipStream.h"

#include "formats/archive/ArchiveInput.h"
#include "read/DecodeAllowance.h"

#include <zlib.h>

#include <algorithm>
#include <new>

struct GzipStream::Inflater {
    z_stream stream{};

    Inflater() {
        // 16 + 15: a gzip wrapper, whose trailer zlib checks, and the largest window.
        if (inflateInit2(&stream, 16 + 15) != Z_OK) throw std::bad_alloc();
    }
    ~Inflater() { inflateEnd(&stream); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

GzipStream::GzipStream(ArchiveInput& input, ReadContext& context)
    : FInput(input), FContext(context), FFrame{&input.packedCounter(), context.decodedBytes, context.member},
      FInflater(std::make_unique<Inflater>()) {}

GzipStream::~GzipStream() = default;

std::size_t GzipStream::read(std::uint8_t* buffer, std::size_t capacity) {
    if (FEnded) return 0;
    if (FContext.sink.stopRequested()) {
        FStopped = FEnded = true;
        return 0;
    }
    const DecodeRoom room = RoomFor(FContext, FFrame);
    if (room.bytes() == 0) {
        (room.outer == 0 ? FOuterSpent : FCut) = true;
        FEnded = true;
        return 0;
    }
    z_stream& stream = FInflater->stream;
    stream.next_out = buffer;
    stream.avail_out = static_cast<uInt>(std::min<std::uint64_t>({capacity, room.bytes(), 1u << 30}));
    while (stream.avail_out > 0) {
        if (stream.avail_in == 0 && !FInputEnded) {
            const auto block = FInput.pull();
            FInputEnded = block.empty();
            stream.next_in = const_cast<Bytef*>(block.data());
            stream.avail_in = static_cast<uInt>(block.size());
        }
        if (FBetweenMembers) {
            // Only a gzip header starts another member; anything else after
            // a whole member (the zeros that pad a tape block) is no data.
            if (stream.avail_in == 0 || stream.next_in[0] != 0x1F) {
                FEnded = true;
                break;
            }
            if (inflateReset(&stream) != Z_OK) throw std::bad_alloc();
            FBetweenMembers = false;
        }
        const int status = ::inflate(&stream, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            FBetweenMembers = true;
        } else if (status == Z_MEM_ERROR) {
            throw std::bad_alloc();
        } else if (status != Z_OK && !(status == Z_BUF_ERROR && !FInputEnded)) {
            // Damaged data, a trailer that does not match, or the end of
            // the packed bytes inside a member.
            FDamaged = FEnded = true;
            break;
        }
    }
    const auto produced = static_cast<std::size_t>(stream.next_out - buffer);
    FContext.decodedBytes += produced;
    FDelivered += produced;
    return produced;
}

void GzipStream::drain() {
    std::uint8_t buffer[16384];
    while (read(buffer, sizeof buffer) > 0) {
    }
}
