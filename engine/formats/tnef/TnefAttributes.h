#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The framing of a TNEF stream (winmail.dat): a signature, a key, then
// attributes, each a level byte, a 32-bit id, a 32-bit length, that many
// bytes and a 16-bit checksum (their sum), all little endian.
constexpr std::size_t kTnefHeaderBytes = 6;

// True when `head` starts with the TNEF signature.
bool HasTnefSignature(std::string_view head);

struct TnefAttribute {
    std::uint8_t level = 0;  // 1: the message, 2: an attachment
    std::uint32_t id = 0;
    std::string_view data;
};

// Walks the attributes of a whole stream held in memory, checking each one's
// length against what is left and its checksum, so that no reader is ever
// handed an attribute that runs past the end.
class TnefAttributeWalker {
public:
    // `stream` starts with the signature and the key.
    explicit TnefAttributeWalker(std::string_view stream);

    enum class Step { Attribute, End, Damaged };
    // The next attribute; Damaged at one cut short or with a wrong checksum
    // (and at every later call), End once the stream ends between two.
    Step next(TnefAttribute& attribute);

    // Where the attribute that was found damaged begins.
    std::size_t offset() const { return FAt; }

private:
    std::string_view FStream;
    std::size_t FAt = kTnefHeaderBytes;
    bool FDamaged = false;
};
