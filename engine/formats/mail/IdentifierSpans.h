#pragma once

#include "read/ContentSink.h"

#include <string_view>

// Delivers the bytes of one message as they stand (its header blocks and the
// parts not decoded) to a sink, with the text that names messages and parts
// rather than mailboxes between beginIdentifiers() and endIdentifiers():
//  - the fields Message-ID, Resent-Message-ID, In-Reply-To, References and
//    Content-ID (name matched ignoring case, continuation lines included) of
//    the message's header block and of each part's after a boundary line;
//  - the rest of a cid:, mid: or news: URI (scheme ignoring case, not
//    preceded by a letter, digit, `+`, `-` or `.`) up to the first byte
//    that no address holds.
// Text is only ever cut where no match can run across (at a line start, after
// a colon, before a byte no address holds), so the matches are those of the
// bytes scanned whole: only their marks differ. For a sink that ignores the
// marks (ContentSink::marksIdentifiers), the bytes go out whole.
class IdentifierSpans {
public:
    explicit IdentifierSpans(ContentSink& sink) : FSink(sink) {}

    // The next bytes of the message, in order.
    void deliver(std::string_view bytes);
    // Bytes were passed over (a decoded part's content); the next delivered
    // come after `previous`, the last byte passed over, inside a body.
    void skipped(char previous);

private:
    // Called at the start of each line (its bytes up to and with its line
    // feed, or to the end of what was delivered): whether it is a line of an
    // identifier field, following the header blocks.
    bool classifyLine(std::string_view line);

    ContentSink& FSink;
    bool FInHeaders = true;
    bool FAtLineStart = true;
    bool FLineIsIdentifier = false;   // the header line being read belongs to such a field
    bool FFieldIsIdentifier = false;  // the field being read, for its continuation lines
    bool FBoundaryLine = false;       // the body line being read starts with "--"
};
