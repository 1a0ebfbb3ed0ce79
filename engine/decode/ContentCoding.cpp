/*
 * Maps a coding's name to ContentCoding and builds the decoding source that undoes it.
 */
#include "decode/ContentCoding.h"

#include "base/AsciiCase.h"
#include "decode/BrotliSource.h"
#include "decode/InflateSource.h"
#include "decode/ZstdSource.h"

#include <string>

ContentCoding ContentCodingNamed(std::string_view token) {
    while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
    // Only spaces and tabs are trimmed, and the name is compared lower-cased, so " GZip\t" names
    // Gzip.
    const std::string name = AsciiLowerCased(token);
    // An empty token counts as no coding at all, the same as "identity".
    if (name.empty() || name == "identity") return ContentCoding::Identity;
    if (name == "gzip" || name == "x-gzip") return ContentCoding::Gzip;
    if (name == "deflate") return ContentCoding::Deflate;
    if (name == "br") return ContentCoding::Brotli;
    if (name == "zstd") return ContentCoding::Zstd;
    return ContentCoding::Unknown;
}

std::unique_ptr<CodingSource> MakeDecodingSource(ContentCoding coding, ByteSource& encoded,
                                               DecodeBudget& budget) {
    switch (coding) {
    case ContentCoding::Gzip:
        return std::make_unique<InflateSource>(encoded, budget, InflateSource::Wrapping::Gzip);
    case ContentCoding::Deflate:
        return std::make_unique<InflateSource>(encoded, budget, InflateSource::Wrapping::Deflate);
    case ContentCoding::Brotli:
        return std::make_unique<BrotliSource>(encoded, budget);
    case ContentCoding::Zstd:
        return std::make_unique<ZstdSource>(encoded, budget);
    // Identity and Unknown have no decoder, so callers get null and must check for it before
    // reading.
    default:
        return nullptr;
    }
}
