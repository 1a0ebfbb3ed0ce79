#pragma once

#include "decode/CodingSource.h"
#include "io/ByteSource.h"

#include <memory>
#include <string_view>

class DecodeBudget;

// The codings HTTP names in Content-Encoding and Transfer-Encoding, as far
// as they can be undone here.
enum class ContentCoding { Identity, Gzip, Deflate, Brotli, Zstd, Unknown };

// The coding one token names (letter case and blanks around it ignored):
// "gzip" and "x-gzip", "deflate", "br", "zstd", "identity" (and an empty
// token); anything else (compress, a typo) is Unknown.
ContentCoding ContentCodingNamed(std::string_view token);

// A source that undoes `coding` (neither Identity nor Unknown: then null) on
// `encoded`, spending from `budget`.
std::unique_ptr<CodingSource> MakeDecodingSource(ContentCoding coding, ByteSource& encoded,
                                               DecodeBudget& budget);
