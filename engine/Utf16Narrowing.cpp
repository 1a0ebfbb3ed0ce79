#include "Utf16Narrowing.h"

#include <cstdint>

bool NarrowUtf16Text(TMyByteArray& content) {
    if (content.size() < 2) return false;
    std::uint8_t* bytes = content.data();
    bool bigEndian;
    if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
        bigEndian = false;
    } else if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
        bigEndian = true;
    } else {
        return false;
    }
    const std::size_t units = content.size() / 2;
    const std::size_t high = bigEndian ? 0 : 1;
    // The write position never passes the read position, so in place is safe.
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint8_t hi = bytes[2 * i + high];
        const std::uint8_t lo = bytes[2 * i + (1 - high)];
        bytes[i] = (hi == 0 && lo < 0x80) ? lo : 0x80;
    }
    content.shrink(units);
    return true;
}
