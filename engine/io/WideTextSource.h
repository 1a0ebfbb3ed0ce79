#pragma once

#include "io/ByteSource.h"

#include <cstdint>
#include <string>

// Raw bytes as they stand, plus the ASCII text of the UTF-16 strings among
// them that carry no byte-order mark (a Windows program's wide strings, a
// .qm translation's UTF-16BE, an OLE2 property), so that one byte scan finds
// the addresses written either way.
//
// A wide run is a stretch of ASCII characters (0x01..0x7F) two bytes apart
// with a NUL between each two: units of an ASCII character and a NUL in
// either order (little or big endian) at either offset. Each of the two
// offsets has its own state, carried from one read of `inner` to the next,
// so a run split between reads is whole. A run's characters are added
// behind a NUL of the raw bytes and ended by a NUL, where they can neither
// join nor cut an address of the raw bytes. An address must lie within one
// run: where a run's first or last character touches an address character
// of the raw bytes (it may be the end of a plain word, not a wide one), the
// word it starts or ends is left out rather than guessed.
//
// Text without NUL bytes passes untouched for the price of one memchr per
// read. Memory: a word of a run is held until it ends, at most 1 MiB (a
// longer one is left out); the rest of a run is added as it goes.
class WideTextSource : public ByteSource {
public:
    explicit WideTextSource(ByteSource& inner) : FInner(inner) {}

    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override;
    bool complete() const override { return FInner.complete(); }

private:
    // The run of one of the two offsets.
    struct Run {
        enum class State : std::uint8_t {
            Idle,      // no run
            Char,      // its last character was the byte just seen
            Nul,       // a NUL followed its last character: the next byte may go on
        } state = State::Idle;
        std::uint64_t length = 0;      // characters since the run began
        bool dropWord = false;         // leave out characters up to the next non-word one
        std::string text;              // characters not yet handed on
        std::size_t lastBreak = 0;     // text[0, lastBreak) ends with a non-word character
    };

    void scan(const std::uint8_t* bytes, std::size_t count);
    void step(std::uint8_t byte);
    void begin(Run& run, std::uint8_t character, std::uint8_t before);
    void append(Run& run, std::uint8_t character);
    // `ambiguousEnd`: a word character touches the last character.
    void end(Run& run, bool ambiguousEnd);
    std::size_t drain(std::uint8_t* buffer, std::size_t capacity);

    ByteSource& FInner;
    Run FRuns[2];
    std::uint64_t FPosition = 0;  // of the next byte
    std::uint8_t FPrevious = 0xFF;  // the byte before it (none: not a NUL)
    std::string FFound;           // runs' text ready to hand on, each part ended by a NUL
    std::string FQueued;          // bytes to give before reading `inner` again
    std::size_t FQueuedAt = 0;
    bool FEnded = false;
};
