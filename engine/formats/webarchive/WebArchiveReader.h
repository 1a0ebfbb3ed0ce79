#pragma once

#include "io/ByteSource.h"
#include "read/ContentFormat.h"

#include <string>

struct ReadContext;

// Reads a web archive (WARC 1.0 or 1.1, or 0.17 or 0.18 as older crawlers
// wrote them; a .warc.gz reaches here decompressed, its gzip members read as
// one stream by the archive reader). Every record but a revisit (which only
// says a page was the same as before) and a continuation is a member read
// `depth` + 1 levels below the chosen file, named
// "displayName › <WARC-Target-URI>", with " (request)" or " (metadata)"
// after it for those types, and "displayName › warcinfo" for the crawl's
// description. A response's or a request's block is read by ReadHttpPayload
// (its head scanned, its body out of its framing and codings and read as
// content), each record's decoders within a container's budget of their own
// that grows with the bytes of the block; any other block is read as
// content (context.readNested), its declared Content-Type handed on.
//
// Records are read as they come, one block at a time. A record whose header
// is not one (no "WARC/" line, no Content-Length) or that the content ends
// inside makes the archive incomplete; from a broken header on, the rest is
// read raw, so no address in it is lost.
//
// libarchive has a WARC reader too, but it skips every record whose target
// is written in angle brackets (as wget writes it) or ends in a slash (every
// site's home page), and names members without scheme and host.
void ReadWebArchive(const std::string& displayName, PeekableSource& source, ReadContext& context,
                    unsigned depth);

// Web archives for the dispatcher: "WARC/1.", "WARC/0.17" or "WARC/0.18" at
// the first byte.
extern const ContentFormat kWebArchiveFormat;
