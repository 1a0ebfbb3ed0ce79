#pragma once

#include "decode/ContentCoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The head of an HTTP/1.x message as a web archive stores it: what the
// reading of its body needs.
struct HttpHead {
    unsigned status = 0;  // of a response; 0 for a request
    // Transfer-Encoding ends in `chunked`: the body is framed in chunks.
    bool chunked = false;
    // Every coding applied to the body, in the order it was applied: the
    // content codings, then the transfer codings other than `chunked`.
    std::vector<ContentCoding> codings;
    std::optional<std::uint64_t> contentLength;
    std::string mediaType;  // lower-cased, without parameters ("text/html")
};

// True when `line` starts an HTTP/1.x message: a status line ("HTTP/1.1 200
// OK") or a request line ("GET /x HTTP/1.1").
bool IsHttpStartLine(std::string_view line);

// The head `head` (its start line and fields, each ended by CR LF or LF;
// folded lines joined) describes. Fields named twice add up in order; a
// Content-Length that is no number, or two that differ, counts as none.
HttpHead ParseHttpHead(std::string_view head);
