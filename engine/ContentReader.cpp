/*
 * ReadContent passes every source to ReadRawContent, which picks either the source itself or a
 * UTF-16 narrowing wrapper for the sink to scan.
 */
#include "ContentReader.h"

#include "Utf16NarrowingSource.h"

void ReadContent(const std::string& displayName, PeekableSource& source, ReadContext& context,
                 unsigned depth) {
    static_cast<void>(displayName);
    static_cast<void>(depth);
    ReadRawContent(source, context.sink);
}

void ReadRawContent(PeekableSource& source, ContentSink& sink) {
    // Two bytes are the length of a UTF-16 byte-order mark.
    const std::string_view head = source.peek(2);
    if (Utf16NarrowingSource::startsWithMark(head)) {
        Utf16NarrowingSource narrowed(source);
        sink.scanText(narrowed);
    } else {
        sink.scanText(source);
    }
}
