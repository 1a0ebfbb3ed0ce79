#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class ContentSink;
class DecodeBudget;

// Text decoded from a compound file's records or properties (shared strings,
// Word's pieces, text atoms, property values), handed to the sink as text to
// scan. Separate strings are kept apart by a line end, which no address
// crosses; what is appended without one in between is one text, so an
// address split between two records comes out whole. Every byte is paid for
// from the compound file's budget: once it is spent the text is cut there.
// The text reaches the sink in pieces of a few MiB, each ended at a byte no
// address holds.
class DecodedText {
public:
    DecodedText(ContentSink& sink, DecodeBudget& budget) : FSink(sink), FBudget(budget) {}
    DecodedText(const DecodedText&) = delete;
    DecodedText& operator=(const DecodedText&) = delete;

    // False once the budget is spent (nothing more is taken).
    bool append(std::string_view bytes);
    // UTF-16LE code units, as UTF-8 (an unpaired surrogate as U+FFFD).
    bool appendUtf16(std::string_view littleEndian);
    // Ends the current string.
    void separate();
    // Hands over what is held; call when done (scanText may throw, so no
    // destructor does it).
    void flush();

    bool cut() const { return FCut; }

private:
    bool take(std::string_view bytes);
    void flushUpToSafePoint();

    ContentSink& FSink;
    DecodeBudget& FBudget;
    std::string FText;
    bool FCut = false;
};

