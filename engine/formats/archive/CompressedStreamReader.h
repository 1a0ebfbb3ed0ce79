#pragma once

#include "formats/archive/CompressedStream.h"
#include "io/ByteSource.h"

#include <string>

struct ReadContext;

// Reads a gzip or xz stream (CompressedStream): its decoded content is read as content
// of its own under `displayName` itself (context.readNested, `depth` + 1
// levels below the chosen file, so a tar or a web archive inside is read
// too), as it is decoded. A stream damaged, cut short or ended by a limit
// keeps everything decoded before that and is reported incomplete. When not
// one byte decodes, the content is read raw from its first byte instead,
// reported incomplete when `checked` (its header names its codec, as gzip's
// names deflate); a whole stream of nothing holds nothing.
void ReadCompressedStream(const std::string& displayName, PeekableSource& source, ReadContext& context,
                          unsigned depth, bool checked, StreamCodec codec);
