/*
 * Strips HTTP chunked framing with a state machine over a 64 KiB buffer. It runs SizeLine, Data,
 * DataEnd and back to SizeLine, and a chunk of size 0 leads to Trailers and then Done. Any framing
 * error sets FDamaged, after which read() returns 0. leftover() then gives the caller the bytes
 * that were taken from the framed source but not used.
 */
#include "formats/webarchive/ChunkedSource.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kBufferBytes = std::size_t{64} << 10;
constexpr std::size_t kLongestSizeLine = 4096;
constexpr std::size_t kLongestTrailers = std::size_t{64} << 10;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The chunk size a size line starts with: hex digits, then nothing, blanks
// or ';' and extensions. False for anything else, or a size past 2^60.
bool chunkSize(std::string_view line, std::uint64_t& size) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    std::size_t digits = 0;
    size = 0;
    for (; digits < line.size() && hexValue(line[digits]) >= 0; ++digits) {
        // Checked before the shift: once the size reaches 2^56, one more digit would reach 2^60.
        // So a 1 followed by 15 zeros is refused, and leading zeros cost nothing.
        if (size >> 56) return false;
        size = (size << 4) | static_cast<std::uint64_t>(hexValue(line[digits]));
    }
    if (digits == 0) return false;
    const std::string_view rest = line.substr(digits);
    const std::size_t next = rest.find_first_not_of(" \t");
    // Text after ';' is not checked.
    return next == std::string_view::npos || rest[next] == ';';
}

}  // namespace

ChunkedSource::ChunkedSource(ByteSource& framed) : FFramed(framed), FBuffer(kBufferBytes) {}

std::string ChunkedSource::leftover() const {
    return FBroken + std::string(reinterpret_cast<const char*>(FBuffer.data() + FBegin), FEnd - FBegin);
}

// Moves back to the buffer's start only when it is empty. It is false when the buffer is full up
// to its end or the framed source yields nothing.
bool ChunkedSource::fill() {
    if (FBegin == FEnd) FBegin = FEnd = 0;
    if (FEnd == FBuffer.size()) return false;
    const std::size_t got = FFramed.read(FBuffer.data() + FEnd, FBuffer.size() - FEnd);
    FEnd += got;
    return got > 0;
}

bool ChunkedSource::takeLine(std::string& line, std::size_t longest) {
    for (;;) {
        const std::uint8_t* start = FBuffer.data() + FBegin;
        const auto* newline = static_cast<const std::uint8_t*>(std::memchr(start, '\n', FEnd - FBegin));
        const std::size_t length = newline ? static_cast<std::size_t>(newline - start) : FEnd - FBegin;
        // Checked before anything is appended. A line that is too long leaves its remaining bytes
        // unread in the buffer, while the part already taken stays in `line`.
        if (line.size() + length > longest) return false;
        line.append(reinterpret_cast<const char*>(start), length);
        FBegin += length;
        if (newline) {
            ++FBegin;
            // Only one CR before the LF is stripped, which is why CR LF and LF alone both work.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        if (!fill()) return false;
    }
}

std::size_t ChunkedSource::read(std::uint8_t* buffer, std::size_t capacity) {
    // SizeLine, DataEnd and Trailers do not return to the caller; the loop goes on until it has
    // data bytes or has ended.
    while (!FDamaged) {
        switch (FState) {
        case State::SizeLine: {
            FLine.clear();
            if (!takeLine(FLine, kLongestSizeLine) || !chunkSize(FLine, FChunkLeft)) {
                // What could not be read as a size line is handed on (leftover()).
                FBroken = FLine + "\n";
                FDamaged = true;
                return 0;
            }
            FState = FChunkLeft == 0 ? State::Trailers : State::Data;
            break;
        }
        case State::Data: {
            if (FBegin == FEnd && !fill()) {
                FDamaged = true;
                return 0;
            }
            // A single call returns at most one run of buffered bytes, even when the chunk and
            // `capacity` are larger.
            const std::size_t count = static_cast<std::size_t>(
                std::min<std::uint64_t>({capacity, FChunkLeft, FEnd - FBegin}));
            std::memcpy(buffer, FBuffer.data() + FBegin, count);
            FBegin += count;
            FChunkLeft -= count;
            if (FChunkLeft == 0) FState = State::DataEnd;
            return count;
        }
        case State::DataEnd:
            FLine.clear();
            // A limit of 1 still lets a lone CR through, which takeLine strips, leaving an empty
            // line. Any other byte before the LF breaks the framing.
            if (!takeLine(FLine, 1) || !FLine.empty()) {
                FDamaged = true;
                return 0;
            }
            FState = State::SizeLine;
            break;
        case State::Trailers:
            // Up to the blank line; a body that ends without one has still
            // ended after its last chunk.
            FLine.clear();
            // A missing blank line or a trailer section that is too long ends the body as Done,
            // not damaged.
            if (!takeLine(FLine, kLongestTrailers) || FLine.empty()) {
                FState = State::Done;
                break;
            }
            // Fields beyond the cap are still taken from the input but are not kept.
            if (FTrailers.size() + FLine.size() < kLongestTrailers) FTrailers.append(FLine).append("\r\n");
            break;
        case State::Done:
            return 0;
        }
    }
    return 0;
}
