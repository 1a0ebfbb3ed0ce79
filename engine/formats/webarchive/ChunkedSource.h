#pragma once

#include "io/ByteSource.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// An HTTP body sent with `Transfer-Encoding: chunked`, the chunk framing
// taken out: the size lines (with any extensions), the line end behind each
// chunk, the last chunk and the trailer fields, which are kept apart
// (trailers()). A line end may be CR LF or LF alone. It ends early, not
// complete(), at a size line that is none or when the body ends before its
// last chunk.
class ChunkedSource : public ByteSource {
public:
    explicit ChunkedSource(ByteSource& framed);

    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override;
    bool complete() const override { return !FDamaged && FFramed.complete(); }

    bool damaged() const { return FDamaged; }
    // The trailer fields after the last chunk, as they stand (at most 64 KiB).
    const std::string& trailers() const { return FTrailers; }
    // Bytes taken from the framed body but not used: those after the
    // message's end, or from the line where the framing broke (its line end
    // as LF). The rest of the framed body follows them.
    std::string leftover() const;

private:
    enum class State { SizeLine, Data, DataEnd, Trailers, Done };
    bool fill();
    // Takes a line into `line` (without its line end); false when none is
    // whole before the end, or it is over the longest allowed.
    bool takeLine(std::string& line, std::size_t longest);

    ByteSource& FFramed;
    std::vector<std::uint8_t> FBuffer;
    std::size_t FBegin = 0;  // unread bytes are FBuffer[FBegin, FEnd)
    std::size_t FEnd = 0;
    State FState = State::SizeLine;
    std::uint64_t FChunkLeft = 0;
    std::string FLine;
    std::string FTrailers;
    std::string FBroken;  // the line that was no size line
    bool FDamaged = false;
};
