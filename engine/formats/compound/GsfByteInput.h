#pragma once

#include "formats/compound/GsfRef.h"
#include "io/ByteSource.h"

#include <gsf/gsf-input.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

// A GsfInput over a ByteSource whose bytes can be had in any order
// (randomAccessSize(), readAt()): libgsf reads a compound file through it
// wherever it lies, a regular file, a spooled copy or a stream of another
// compound file, without copying it first. libgsf duplicates its input for
// every stream it opens; the duplicates read the same source, each at its own
// offset.
//
// What the source throws while libgsf reads is held until rethrowPending(),
// to be called after each libgsf call: no exception crosses libgsf's frames.
class GsfByteInput {
public:
    // `source` must outlive this input and every duplicate libgsf keeps.
    GsfByteInput(ByteSource& source, std::uint64_t size);

    GsfInput* get() const { return FInput.get(); }
    void rethrowPending();

    // What the input and its duplicates share: the source, what it threw,
    // and the last window of its bytes read (libgsf asks for one sector at a
    // time, 512 bytes mostly, which would be a system call each).
    struct Shared {
        ByteSource& source;
        std::exception_ptr pending;
        std::vector<std::uint8_t> window;
        std::uint64_t windowStart = 0;
        std::size_t windowSize = 0;
    };

private:
    std::shared_ptr<Shared> FShared;
    GsfRef<GsfInput> FInput;
};
