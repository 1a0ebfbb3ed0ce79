#pragma once

#include "io/ByteSource.h"

#include <string>

class DecodeBudget;
struct ReadContext;

// Reads `block`, a web-archive record's block that may hold an HTTP/1.x
// message as it went over the wire (a response or a request), as the member
// `displayName` at `depth`:
//
// - a block that does not start with an HTTP start line is read as content
//   (context.readNested), as is;
// - otherwise its head (start line and fields; after any 1xx interim
//   response) is scanned as text, and its body is taken out of its framing
//   (Content-Length, or `Transfer-Encoding: chunked`), its codings undone
//   in the reverse of the order applied (gzip, x-gzip, deflate, br, zstd;
//   the decoders spend from `budget`) and read as content, the declared
//   Content-Type handed on; the trailer fields of a chunked body are scanned
//   as text, and so are bytes after the body's end.
//
// A body that cannot be decoded in full is named incomplete and its bytes
// scanned raw: all of them when a coding is unknown or when nothing decoded
// before the damage (a body labelled gzip that is not), else those the
// decoders had not taken. A body shorter than its Content-Length, or a
// chunked one that ends before its last chunk, is incomplete too. Returns
// true when it named `displayName` incomplete.
bool ReadHttpPayload(const std::string& displayName, PeekableSource& block, ReadContext& context,
                     unsigned depth, DecodeBudget& budget);
