#pragma once

#include "ByteSource.h"
#include "ContentSink.h"

#include <cstdint>
#include <string>

// What reading one chosen file may cost at most, and what it has cost so
// far: hostile containers (bombs, deep nesting) end at these limits, and
// the container is then reported incomplete.
struct ContentLimits {
    unsigned maxDepth = 16;  // a container inside a container inside ...
};

// The state of reading one chosen file, passed down to nested readers.
struct ReadContext {
    ContentSink& sink;
    ContentLimits limits;
    bool lookInside = true;  // false: every file is raw bytes only
};

// Reads `source`, the content of `displayName`, `depth` levels below the
// chosen file (0 for the file itself). Containers, documents and mail are
// told by their content, never by name, and what they hold is read in turn;
// anything else, and a container that does not decode, reaches the sink as
// raw bytes (see ReadRawContent).
void ReadContent(const std::string& displayName, PeekableSource& source, ReadContext& context,
                 unsigned depth);

// Raw bytes: text that starts with a UTF-16 byte-order mark is narrowed to
// one byte per unit (Utf16NarrowingSource), everything else goes to the sink
// as it stands.
void ReadRawContent(PeekableSource& source, ContentSink& sink);
