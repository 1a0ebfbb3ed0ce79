#include "decode/CompressedRtf.h"

#include <array>
#include <string_view>

#include <zlib.h>

// Written here rather than taken from libytnef: its decoder swaps the CR and
// LF of the format's initial dictionary (so it fails the format's own worked
// example), copies the uncompressed form from the wrong offset, reads past a
// cut stream and reports refusals on standard output, where a result may go.
namespace {

constexpr std::uint32_t kCompressedMagic = 0x75465a4c;    // "LZFu"
constexpr std::uint32_t kUncompressedMagic = 0x414c454d;  // "MELA"
constexpr std::size_t kHeaderBytes = 16;
constexpr std::size_t kDictionaryBytes = 4096;

// What the dictionary holds before the first byte is decoded.
constexpr std::string_view kInitialDictionary =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
    "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
static_assert(kInitialDictionary.size() == 207);

std::uint32_t LittleEndian32(std::string_view bytes, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

// The format's CRC-32: zlib's polynomial without its pre- and post-inversion.
std::uint32_t RtfChecksum(std::string_view data) {
    const auto crc = crc32(0xFFFFFFFFUL, reinterpret_cast<const Bytef*>(data.data()),
                           static_cast<uInt>(data.size()));
    return static_cast<std::uint32_t>(~crc);
}

// Decodes `body` into `text`, at most `limit` bytes; true when the stream's
// end marker (a reference to the position being written) was reached.
bool DecodeLzfu(std::string_view body, std::size_t limit, std::string& text) {
    std::array<char, kDictionaryBytes> dictionary{};
    std::copy(kInitialDictionary.begin(), kInitialDictionary.end(), dictionary.begin());
    std::size_t writeAt = kInitialDictionary.size();
    auto put = [&](char c) {
        text.push_back(c);
        dictionary[writeAt] = c;
        writeAt = (writeAt + 1) % kDictionaryBytes;
    };

    std::size_t in = 0;
    while (in < body.size()) {
        const auto flags = static_cast<unsigned char>(body[in++]);
        for (int bit = 0; bit < 8; ++bit) {
            if ((flags >> bit & 1) == 0) {
                if (in >= body.size() || text.size() >= limit) return false;
                put(body[in++]);
                continue;
            }
            if (in + 2 > body.size()) return false;
            const unsigned reference = unsigned{static_cast<unsigned char>(body[in])} << 8 |
                                       unsigned{static_cast<unsigned char>(body[in + 1])};
            in += 2;
            const std::size_t from = reference >> 4;
            if (from == writeAt) return true;
            if (text.size() >= limit) return false;
            const std::size_t length = (reference & 0xF) + 2;
            // Byte by byte: a reference may run over what it is writing.
            for (std::size_t k = 0; k < length && text.size() < limit; ++k)
                put(dictionary[(from + k) % kDictionaryBytes]);
        }
    }
    return false;
}

}  // namespace

std::optional<DecompressedRtf> DecompressRtf(std::string_view stored, std::uint64_t maxOutputBytes) {
    if (stored.size() < kHeaderBytes) return std::nullopt;
    const std::uint32_t compressedSize = LittleEndian32(stored, 0);
    const std::uint32_t rawSize = LittleEndian32(stored, 4);
    const std::uint32_t magic = LittleEndian32(stored, 8);
    const std::uint32_t checksum = LittleEndian32(stored, 12);
    if (magic != kCompressedMagic && magic != kUncompressedMagic) return std::nullopt;
    if (rawSize > maxOutputBytes) return std::nullopt;
    // A body cut short (or with a wrong size field) still decodes up to its end.
    const bool sizeAgrees = compressedSize == stored.size() - 4;
    const std::string_view body = stored.substr(kHeaderBytes);

    DecompressedRtf result;
    if (magic == kUncompressedMagic) {
        result.text.assign(body.substr(0, rawSize));
        result.complete = sizeAgrees && result.text.size() == rawSize;
        return result;
    }
    const bool ended = DecodeLzfu(body, rawSize, result.text);
    result.complete = sizeAgrees && ended && result.text.size() == rawSize && RtfChecksum(body) == checksum;
    return result;
}
