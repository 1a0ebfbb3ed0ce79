#include "formats/archive/CompressedStream.h"

#include "formats/archive/ArchiveInput.h"
#include "read/DecodeAllowance.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <new>

// Decodes the packed bytes pulled from `input` into a buffer; the codec's
// library holds its place between calls.
class CompressedStream::Decoder {
public:
    enum class Result { Full, Ended, Damaged };

    virtual ~Decoder() = default;
    // Fills `buffer` with up to `capacity` bytes, `produced` set to how many.
    virtual Result decode(ArchiveInput& input, std::uint8_t* buffer, std::size_t capacity,
                          std::size_t& produced) = 0;
};

namespace {

using Result = CompressedStream::Decoder::Result;

class GzipDecoder : public CompressedStream::Decoder {
public:
    GzipDecoder() {
        // 16 + 15: a gzip wrapper, whose trailer zlib checks, and the largest window.
        if (inflateInit2(&FStream, 16 + 15) != Z_OK) throw std::bad_alloc();
    }
    ~GzipDecoder() override { inflateEnd(&FStream); }
    GzipDecoder(const GzipDecoder&) = delete;
    GzipDecoder& operator=(const GzipDecoder&) = delete;

    Result decode(ArchiveInput& input, std::uint8_t* buffer, std::size_t capacity, std::size_t& produced) override {
        FStream.next_out = buffer;
        FStream.avail_out = static_cast<uInt>(std::min<std::size_t>(capacity, 1u << 30));
        Result result = Result::Full;
        while (FStream.avail_out > 0) {
            if (FStream.avail_in == 0 && !FInputEnded) {
                const auto block = input.pull();
                FInputEnded = block.empty();
                FStream.next_in = const_cast<Bytef*>(block.data());
                FStream.avail_in = static_cast<uInt>(block.size());
            }
            if (FBetweenMembers) {
                // Only a gzip header starts another member; anything else after
                // a whole member (the zeros that pad a tape block) is no data.
                if (FStream.avail_in == 0 || FStream.next_in[0] != 0x1F) {
                    result = Result::Ended;
                    break;
                }
                if (inflateReset(&FStream) != Z_OK) throw std::bad_alloc();
                FBetweenMembers = false;
            }
            const int status = ::inflate(&FStream, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                FBetweenMembers = true;
            } else if (status == Z_MEM_ERROR) {
                throw std::bad_alloc();
            } else if (status != Z_OK && !(status == Z_BUF_ERROR && !FInputEnded)) {
                // Damaged data, a trailer that does not match, or the end of
                // the packed bytes inside a member.
                result = Result::Damaged;
                break;
            }
        }
        produced = static_cast<std::size_t>(FStream.next_out - buffer);
        return result;
    }

private:
    z_stream FStream{};
    bool FInputEnded = false;
    bool FBetweenMembers = false;  // a member ended; another may follow
};

class XzDecoder : public CompressedStream::Decoder {
public:
    XzDecoder() {
        // libarchive's bound on what a stream's dictionary may take (xz -9
        // needs 65 MiB); a stream asking more is damaged.
        if (lzma_stream_decoder(&FStream, std::uint64_t{1} << 30, LZMA_CONCATENATED) != LZMA_OK) {
            throw std::bad_alloc();
        }
    }
    ~XzDecoder() override { lzma_end(&FStream); }
    XzDecoder(const XzDecoder&) = delete;
    XzDecoder& operator=(const XzDecoder&) = delete;

    Result decode(ArchiveInput& input, std::uint8_t* buffer, std::size_t capacity, std::size_t& produced) override {
        FStream.next_out = buffer;
        FStream.avail_out = capacity;
        Result result = Result::Full;
        while (FStream.avail_out > 0) {
            if (FStream.avail_in == 0 && !FInputEnded) {
                const auto block = input.pull();
                FInputEnded = block.empty();
                FStream.next_in = block.data();
                FStream.avail_in = block.size();
            }
            // Only told the input's end does liblzma end a stream, or find
            // it cut short (LZMA_BUF_ERROR).
            const lzma_ret status = lzma_code(&FStream, FInputEnded ? LZMA_FINISH : LZMA_RUN);
            if (status == LZMA_STREAM_END) {
                result = Result::Ended;
                break;
            }
            if (status == LZMA_MEM_ERROR) throw std::bad_alloc();
            if (status != LZMA_OK) {
                result = Result::Damaged;
                break;
            }
        }
        produced = capacity - FStream.avail_out;
        return result;
    }

private:
    lzma_stream FStream = LZMA_STREAM_INIT;
    bool FInputEnded = false;
};

std::unique_ptr<CompressedStream::Decoder> NewDecoder(StreamCodec codec) {
    if (codec == StreamCodec::Xz) return std::make_unique<XzDecoder>();
    return std::make_unique<GzipDecoder>();
}

}  // namespace

CompressedStream::CompressedStream(ArchiveInput& input, ReadContext& context, StreamCodec codec)
    : FInput(input), FContext(context), FFrame{&input.packedCounter(), context.decodedBytes, context.member},
      FDecoder(NewDecoder(codec)) {}

CompressedStream::~CompressedStream() = default;

std::size_t CompressedStream::read(std::uint8_t* buffer, std::size_t capacity) {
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
    std::size_t produced = 0;
    const Result result = FDecoder->decode(
        FInput, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(capacity, room.bytes())), produced);
    if (result != Result::Full) FEnded = true;
    if (result == Result::Damaged) FDamaged = true;
    FContext.decodedBytes += produced;
    FDelivered += produced;
    return produced;
}

void CompressedStream::drain() { ReadToEnd(*this); }
