/*
 * Checks the TNEF signature and walks the attribute frames of a stream held in memory. The
 * constructor marks a stream as damaged if it is shorter than the header or lacks the signature.
 * next then reads frames one at a time after the header, checking each frame's length and checksum
 * before filling in the attribute. Once damaged, every later call returns Damaged, and FAt stays
 * at the start of the bad frame.
 */
#include "formats/tnef/TnefAttributes.h"

namespace {

constexpr std::size_t kFrameBytes = 1 + 4 + 4 + 2;  // level, id, length, checksum

// Byte i is shifted by 8·i bits: bytes 01 02 give 0x0201.
std::uint32_t LittleEndian(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

}  // namespace

bool HasTnefSignature(std::string_view head) {
    return head.size() >= 4 && LittleEndian(head, 0, 4) == 0x223E9F78;
}

TnefAttributeWalker::TnefAttributeWalker(std::string_view stream) : FStream(stream) {
    FDamaged = stream.size() < kTnefHeaderBytes || !HasTnefSignature(stream);
    if (FDamaged) FAt = 0;
}

TnefAttributeWalker::Step TnefAttributeWalker::next(TnefAttribute& attribute) {
    if (FDamaged) return Step::Damaged;
    if (FAt == FStream.size()) return Step::End;
    const std::size_t left = FStream.size() - FAt;
    if (left < kFrameBytes) {
        FDamaged = true;
        return Step::Damaged;
    }
    const std::uint32_t length = LittleEndian(FStream, FAt + 5, 4);
    // Comparing against left minus the frame size cannot underflow, since left is at least 11;
    // adding length to FAt could overflow.
    if (length > left - kFrameBytes) {
        FDamaged = true;
        return Step::Damaged;
    }
    const std::string_view data = FStream.substr(FAt + 9, length);
    std::uint16_t sum = 0;
    // The 16-bit sum wraps modulo 65536, matching the stored 2-byte checksum.
    for (const char byte : data) sum = static_cast<std::uint16_t>(sum + static_cast<unsigned char>(byte));
    if (sum != LittleEndian(FStream, FAt + 9 + length, 2)) {
        FDamaged = true;
        return Step::Damaged;
    }
    attribute.level = static_cast<std::uint8_t>(FStream[FAt]);
    attribute.id = LittleEndian(FStream, FAt + 1, 4);
    attribute.data = data;
    // The walk moves past the 11 frame bytes and the data to the next frame.
    FAt += kFrameBytes + length;
    return Step::Attribute;
}
