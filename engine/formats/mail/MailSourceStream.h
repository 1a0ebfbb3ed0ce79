#pragma once

#include "io/ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// GMime stays private to this folder: its stream type is only named here.
using GMimeStream = struct _GMimeStream;

// The window takes its source's bytes in reads of this size.
inline constexpr std::size_t kMailPullBytes = std::size_t{64} << 10;

// The bytes of a ByteSource for GMime's parser, with every byte taken from
// the source since a mark kept in memory: the parser reads forward once, and
// the parts it finds are substreams (exact byte ranges) of the kept bytes, so
// a reader can both decode a part and scan the bytes around it as they
// stand. The reader moves the mark past each message it has read, so memory
// holds one message (plus the parser's read-ahead), never a whole mailbox.
//
// A header field is taken whole by the parser and grows its buffer a little
// at a time, so one long field costs time out of all proportion: the window
// follows the header blocks (a message's, a part's after a boundary line, a
// mailbox message's after its "From " line) as the bytes come, and ends
// what the parser sees once a field runs past `maxHeaderFieldBytes`.
//
// The parser sees the kept bytes through a view. Without lean headers the
// view is the bytes themselves. With them (a mailbox), the header block
// after each "From " line is shown with its Content- fields only when every
// line of it is a plain field ("Name:" with a printable name, or a folded
// continuation) up to its empty line: GMime then builds the same MIME
// structure from it, without the objects it makes of every other field (an
// address list for From, a date for Date), which cost more than the rest of
// the parse. The fields left out are kept as offsets (leftOutFields()).
// View offsets (the stream's) and byte offsets (everything else here)
// differ only across the header blocks: rawOffsetOf() turns one into the
// other.
class MailSourceWindow {
public:
    // A field of a message's header block the view leaves out: its name
    // starts at `begin`, its value (after the colon, line ends and folds
    // included) runs from `value` to `end`.
    struct LeftOutField {
        std::int64_t begin;
        std::int64_t value;
        std::int64_t end;
    };

    // At most `maxKeptBytes` are kept: the source then looks ended to the
    // parser, and overflowed() tells why.
    MailSourceWindow(ByteSource& source, std::size_t maxKeptBytes, std::size_t maxHeaderFieldBytes,
                     bool leanHeaders = false)
        : FSource(source),
          FMaxKeptBytes(maxKeptBytes),
          FMaxHeaderFieldBytes(maxHeaderFieldBytes),
          FLeanHeaders(leanHeaders) {}

    // How many bytes have been taken from the source.
    std::int64_t end() const { return FKeptFrom + static_cast<std::int64_t>(FKept.size()); }
    // The kept bytes [begin, end), cut to what is kept.
    std::string_view bytes(std::int64_t begin, std::int64_t end) const;
    // Drops the kept bytes before `offset` (not beyond end()).
    void releaseBefore(std::int64_t offset);
    // Keeps the bytes in `buffer`'s memory, room for `bytes` made, before
    // anything is taken (a window whose source is a piece of known size, kept
    // whole), and gives that memory back once the window is done with.
    void keepIn(std::string buffer, std::size_t bytes) {
        FKept = std::move(buffer);
        FKept.clear();
        FKept.reserve(bytes);
    }
    std::string takeMemory() { return std::move(FKept); }

    // The parser saw no more: too many bytes kept, or a header field too
    // long (headerTooLong()).
    bool overflowed() const { return FOverflowed; }
    bool headerTooLong() const { return FHeaderTooLong; }
    bool sourceEnded() const { return FSourceEnded; }
    // Bytes taken from the source since the last call.
    std::uint64_t takePulled() { return std::exchange(FPulled, 0); }

    // What the source threw while the parser pulled (held: it must not cross
    // GMime's C frames, which see the source ended), taken to be thrown again.
    std::exception_ptr takePending() { return std::exchange(FPending, nullptr); }

    // The byte offset of view offset `viewOffset` (the view's end gives the
    // end of what it shows).
    std::int64_t rawOffsetOf(std::int64_t viewOffset) const;
    // The fields left out of the view whose names start in [begin, end), in
    // their order.
    std::vector<LeftOutField> leftOutFields(std::int64_t begin, std::int64_t end) const;

    // For the stream, in view offsets: how far the view reaches, and whether
    // it can reach no further (the source ended or overflowed).
    std::int64_t viewEnd() const { return FViewEnd; }
    bool viewComplete() const { return (FSourceEnded || FOverflowed) && FViewedTo == end(); }
    // Copies up to `length` bytes at view offset `position` into `buffer`,
    // taking more from the source when `mayGrow` and the position is at the
    // view's end; returns how many, 0 at the end, -1 before the mark.
    std::int64_t readAt(std::int64_t position, char* buffer, std::size_t length, bool mayGrow);

private:
    // The first bytes of a line, up to 5 (enough to tell "From " and "--").
    struct LineHead {
        char bytes[5];
        std::size_t size = 0;
        std::string_view text() const { return std::string_view(bytes, size); }
        void add(char c) {
            if (size < sizeof bytes) bytes[size++] = c;
        }
        bool full() const { return size == sizeof bytes; }
        void clear() { size = 0; }
    };
    struct Segment {
        std::int64_t view;  // where it starts in the view
        std::int64_t raw;   // and in the bytes
        std::int64_t length;
    };

    bool pull();
    void followHeaders(std::size_t from);
    void extendView();
    void show(std::int64_t rawBegin, std::int64_t rawEnd);
    // Shows the header block at FViewedTo, lean when it is plain; false
    // while its end is not kept yet and more may come.
    bool showHeaderBlock();

    ByteSource& FSource;
    std::size_t FMaxKeptBytes;
    std::size_t FMaxHeaderFieldBytes;
    bool FLeanHeaders;
    std::string FKept;
    std::int64_t FKeptFrom = 0;    // the offset of FKept's first byte
    std::int64_t FReleasedTo = 0;  // the bytes before it are released, perhaps still in FKept
    bool FSourceEnded = false;
    bool FOverflowed = false;
    bool FHeaderTooLong = false;
    std::uint64_t FPulled = 0;
    std::exception_ptr FPending;
    // Where the pulled bytes stand: in a header block or not, at a line's
    // start or not, and how long the current field is so far.
    bool FInHeaders = true;
    bool FAtLineStart = true;
    LineHead FLineHead;  // the current line's
    std::size_t FFieldBytes = 0;
    // The view: its segments from FFirstSegment on, how far it reaches,
    // the bytes it has passed (FViewedTo), and where that stands in a line.
    std::vector<Segment> FSegments;
    std::size_t FFirstSegment = 0;
    std::int64_t FViewEnd = 0;
    std::int64_t FViewedTo = 0;
    LineHead FViewLineHead;     // the line's at FViewedTo
    bool FViewInLine = false;   // FViewedTo is inside a line (FViewLineHead holds its start)
    bool FBlockNext = false;    // a message's header block starts at FViewedTo
    std::int64_t FBlockAt = 0;  // the block's lines before it are looked at
    std::vector<LeftOutField> FBlockFields;  // and hold these fields
    std::vector<LeftOutField> FLeftOut;
    std::size_t FFirstLeftOut = 0;
};

// A new GMime stream (the caller owns the reference) reading the window from
// offset 0 onwards, unbounded; it tells its position, so the parser keeps
// parts as substreams, and it seeks only within the kept bytes.
GMimeStream* NewMailSourceStream(std::shared_ptr<MailSourceWindow> window);

// True when `stream` is one of NewMailSourceStream's or a substream of one,
// so its bounds are offsets into that window.
bool IsMailSourceStream(GMimeStream* stream);
