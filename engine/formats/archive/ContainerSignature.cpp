#include "formats/archive/ContainerSignature.h"

#include <array>
#include <cstdint>

#include <zlib.h>

namespace {

bool hasAt(std::string_view head, std::size_t offset, std::string_view signature) {
    return head.size() >= offset + signature.size() &&
           head.substr(offset, signature.size()) == signature;
}

using namespace std::string_view_literals;

// Compression filters: gzip, bzip2 (with the block or end-of-stream magic
// after the level digit), xz, zstd, lz4 frame and lz4 legacy.
bool startsCompressed(std::string_view head) {
    if (hasAt(head, 0, "\x1F\x8B"sv)) return true;
    if (hasAt(head, 0, "BZh"sv) && head.size() >= 10 && head[3] >= '1' && head[3] <= '9' &&
        (hasAt(head, 4, "\x31\x41\x59\x26\x53\x59"sv) || hasAt(head, 4, "\x17\x72\x45\x38\x50\x90"sv))) {
        return true;
    }
    static constexpr std::array kMagics = {kXzMagic, "\x28\xB5\x2F\xFD"sv,
                                           "\x04\x22\x4D\x18"sv, "\x02\x21\x4C\x18"sv};
    for (const std::string_view magic : kMagics) {
        if (hasAt(head, 0, magic)) return true;
    }
    return false;
}

std::uint32_t littleEndian32(std::string_view bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// The start header's CRC covers the 20 bytes after it.
bool sevenZipStartHeaderHolds(std::string_view head) {
    if (head.size() < 32) return false;
    const std::string_view covered = head.substr(12, 20);
    const auto crc = crc32_z(0, reinterpret_cast<const Bytef*>(covered.data()), covered.size());
    return crc == littleEndian32(head.substr(8, 4));
}

// The header's checksum: the sum of its bytes, the checksum field counted
// as blanks, in octal at offset 148 (signed sums are accepted as tar does).
bool tarChecksumHolds(std::string_view head) {
    if (head.size() < 512) return false;
    // The stated sum first: most heads (text) hold no octal digits there.
    std::int64_t stated = 0;
    std::size_t i = 148;
    while (i < 156 && head[i] == ' ') ++i;
    const std::size_t first = i;
    for (; i < 156 && head[i] >= '0' && head[i] <= '7'; ++i) stated = stated * 8 + (head[i] - '0');
    if (i == first) return false;
    std::uint32_t unsignedSum = 0;
    std::int32_t signedSum = 0;
    for (std::size_t at = 0; at < 512; ++at) {
        const char byte = at >= 148 && at < 156 ? ' ' : head[at];
        unsignedSum += static_cast<unsigned char>(byte);
        signedSum += static_cast<signed char>(byte);
    }
    return stated == unsignedSum || stated == signedSum;
}

bool startsArchive(std::string_view head) {
    // zip local header, empty zip, spanned zip; ar; cpio new ASCII, with CRC,
    // old ASCII, and old binary in both byte orders.
    static constexpr std::array kMagics = {"PK\x03\x04"sv, "PK\x05\x06"sv, "PK\x07\x08PK\x03\x04"sv,
                                           "!<arch>\n"sv,  "070701"sv,     "070702"sv,
                                           "070707"sv,     "\xC7\x71"sv,   "\x71\xC7"sv};
    for (const std::string_view magic : kMagics) {
        if (hasAt(head, 0, magic)) return true;
    }
    // A tar from before ustar has no magic, only its header's checksum.
    return hasAt(head, 257, "ustar"sv) || hasAt(head, 32769, "CD001"sv) || tarChecksumHolds(head);
}

}  // namespace

ContainerKind ContainerKindOf(std::string_view head) {
    if (startsCompressed(head)) return ContainerKind::CompressedStream;
    if (hasAt(head, 0, "7z\xBC\xAF\x27\x1C"sv)) return ContainerKind::SevenZip;
    if (startsArchive(head)) return ContainerKind::Archive;
    return ContainerKind::None;
}

bool IsTarHeader(std::string_view block) {
    return hasAt(block, 257, "ustar"sv) && tarChecksumHolds(block);
}

bool SignatureIsChecked(std::string_view head) {
    switch (ContainerKindOf(head)) {
    case ContainerKind::CompressedStream:
        return !hasAt(head, 0, "\x1F\x8B"sv) || hasAt(head, 0, "\x1F\x8B\x08"sv);
    case ContainerKind::SevenZip:
        return sevenZipStartHeaderHolds(head);
    case ContainerKind::Archive:
        return tarChecksumHolds(head) || hasAt(head, 32769, "CD001"sv);
    case ContainerKind::None:
        break;
    }
    return false;
}
