#include "formats/mail/MailSourceStream.h"

#include "base/AsciiCase.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view kMboxMarker = "From ";
constexpr std::string_view kContentPrefix = "content-";
// A header block up to this long may be shown lean; real ones stay far
// below, and the fields left out of a longer one would cost memory beyond it.
constexpr std::size_t kMaxLeanBlockBytes = std::size_t{256} << 10;

// The instance and class structures of the stream type; GObject lays them
// out, so they are plain C structures whose first member is the parent's.
struct SourceStream {
    GMimeStream parent;
    std::shared_ptr<MailSourceWindow>* window;  // owned, deleted on finalize
};
struct SourceStreamClass {
    GMimeStreamClass parent;
};

GObjectClass* gParentClass = nullptr;

SourceStream* Self(GMimeStream* stream) { return reinterpret_cast<SourceStream*>(stream); }
MailSourceWindow& WindowOf(GMimeStream* stream) { return **Self(stream)->window; }
bool Unbounded(GMimeStream* stream) { return stream->bound_end == -1; }

ssize_t StreamRead(GMimeStream* stream, char* buffer, size_t length) {
    if (!Unbounded(stream)) {
        if (stream->position >= stream->bound_end) return 0;
        length = std::min<size_t>(length, static_cast<size_t>(stream->bound_end - stream->position));
    }
    const std::int64_t got = WindowOf(stream).readAt(stream->position, buffer, length, Unbounded(stream));
    if (got > 0) stream->position += got;
    return static_cast<ssize_t>(got);
}

ssize_t StreamWrite(GMimeStream*, const char*, size_t) { return -1; }
int StreamFlush(GMimeStream*) { return 0; }
int StreamClose(GMimeStream*) { return 0; }

gboolean StreamEos(GMimeStream* stream) {
    if (!Unbounded(stream)) return stream->position >= stream->bound_end;
    const MailSourceWindow& window = WindowOf(stream);
    return stream->position >= window.viewEnd() && window.viewComplete();
}

int StreamReset(GMimeStream* stream) {
    stream->position = stream->bound_start;
    return 0;
}

gint64 StreamSeek(GMimeStream* stream, gint64 offset, GMimeSeekWhence whence) {
    const std::int64_t last = Unbounded(stream) ? WindowOf(stream).viewEnd() : stream->bound_end;
    std::int64_t target = offset;
    switch (whence) {
    case GMIME_STREAM_SEEK_SET: target = stream->bound_start + offset; break;
    case GMIME_STREAM_SEEK_CUR: target = stream->position + offset; break;
    case GMIME_STREAM_SEEK_END: target = last + offset; break;
    }
    if (target < stream->bound_start || target > last) return -1;
    stream->position = target;
    return target;
}

gint64 StreamTell(GMimeStream* stream) { return stream->position; }

gint64 StreamLength(GMimeStream* stream) {
    return Unbounded(stream) ? -1 : stream->bound_end - stream->bound_start;
}

GMimeStream* NewStream(std::shared_ptr<MailSourceWindow> window, std::int64_t start, std::int64_t end);

GMimeStream* StreamSubstream(GMimeStream* stream, gint64 start, gint64 end) {
    return NewStream(*Self(stream)->window, start, end);
}

void StreamFinalize(GObject* object) {
    SourceStream* self = reinterpret_cast<SourceStream*>(object);
    delete self->window;
    self->window = nullptr;
    gParentClass->finalize(object);
}

void ClassInit(gpointer klass, gpointer) {
    gParentClass = static_cast<GObjectClass*>(g_type_class_peek_parent(klass));
    reinterpret_cast<GObjectClass*>(klass)->finalize = StreamFinalize;
    GMimeStreamClass* streamClass = static_cast<GMimeStreamClass*>(klass);
    streamClass->read = StreamRead;
    streamClass->write = StreamWrite;
    streamClass->flush = StreamFlush;
    streamClass->close = StreamClose;
    streamClass->eos = StreamEos;
    streamClass->reset = StreamReset;
    streamClass->seek = StreamSeek;
    streamClass->tell = StreamTell;
    streamClass->length = StreamLength;
    streamClass->substream = StreamSubstream;
}

void InstanceInit(GTypeInstance* instance, gpointer) {
    reinterpret_cast<SourceStream*>(instance)->window = nullptr;
}

GType SourceStreamType() {
    static const GType type = g_type_register_static_simple(
        GMIME_TYPE_STREAM, "VantrelMailSourceStream", sizeof(SourceStreamClass), ClassInit,
        sizeof(SourceStream), InstanceInit, static_cast<GTypeFlags>(0));
    return type;
}

GMimeStream* NewStream(std::shared_ptr<MailSourceWindow> window, std::int64_t start, std::int64_t end) {
    auto* self = static_cast<SourceStream*>(g_object_new(SourceStreamType(), nullptr));
    self->window = new std::shared_ptr<MailSourceWindow>(std::move(window));
    g_mime_stream_construct(&self->parent, start, end);
    return &self->parent;
}

}  // namespace

std::string_view MailSourceWindow::bytes(std::int64_t begin, std::int64_t end) const {
    // Clamped, so offsets from a confused parse can never reach outside.
    begin = std::clamp(begin, FReleasedTo, this->end());
    end = std::clamp(end, begin, this->end());
    return std::string_view(FKept).substr(static_cast<std::size_t>(begin - FKeptFrom),
                                          static_cast<std::size_t>(end - begin));
}

void MailSourceWindow::releaseBefore(std::int64_t offset) {
    if (offset <= FReleasedTo) return;
    FReleasedTo = offset;
    while (FFirstSegment + 1 < FSegments.size() &&
           FSegments[FFirstSegment].raw + FSegments[FFirstSegment].length <= offset) {
        ++FFirstSegment;
    }
    while (FFirstLeftOut < FLeftOut.size() && FLeftOut[FFirstLeftOut].end <= offset) ++FFirstLeftOut;
    // Moving what is kept after the offset to the front once per message
    // would cost the parser's read-ahead every time: it moves once what is
    // released is as much as what is kept.
    if (FFirstSegment * 2 > FSegments.size()) {
        FSegments.erase(FSegments.begin(), FSegments.begin() + static_cast<std::ptrdiff_t>(FFirstSegment));
        FFirstSegment = 0;
    }
    if (FFirstLeftOut * 2 > FLeftOut.size()) {
        FLeftOut.erase(FLeftOut.begin(), FLeftOut.begin() + static_cast<std::ptrdiff_t>(FFirstLeftOut));
        FFirstLeftOut = 0;
    }
    const std::size_t released = static_cast<std::size_t>(FReleasedTo - FKeptFrom);
    if (released * 2 < FKept.size()) return;
    FKept.erase(0, released);
    FKeptFrom = FReleasedTo;
}

std::int64_t MailSourceWindow::rawOffsetOf(std::int64_t viewOffset) const {
    if (viewOffset >= FViewEnd) {
        if (FFirstSegment >= FSegments.size()) return FViewedTo;
        return FSegments.back().raw + FSegments.back().length;
    }
    // Mostly asked about the last segments: searched from the back.
    for (std::size_t i = FSegments.size(); i-- > FFirstSegment;) {
        const Segment& segment = FSegments[i];
        if (viewOffset >= segment.view) return segment.raw + (viewOffset - segment.view);
    }
    return FReleasedTo;
}

std::vector<MailSourceWindow::LeftOutField> MailSourceWindow::leftOutFields(std::int64_t begin,
                                                                          std::int64_t end) const {
    // A window that keeps every byte (one piece of a mailbox) keeps every
    // field too: they are looked up, not walked through.
    const auto first = std::lower_bound(FLeftOut.begin() + static_cast<std::ptrdiff_t>(FFirstLeftOut), FLeftOut.end(),
                                        begin, [](const LeftOutField& field, std::int64_t at) { return field.begin < at; });
    std::vector<LeftOutField> fields;
    for (auto field = first; field != FLeftOut.end() && field->begin < end; ++field) fields.push_back(*field);
    return fields;
}

// Called inside GMime's frames: nothing may be thrown from here.
bool MailSourceWindow::pull() {
    if (FSourceEnded || FOverflowed) return false;
    const std::size_t had = FKept.size();
    if (static_cast<std::size_t>(end() - FReleasedTo) + kMailPullBytes > FMaxKeptBytes) {
        FOverflowed = true;
    } else {
        try {
            FKept.resize(had + kMailPullBytes);
            const std::size_t got =
                FSource.read(reinterpret_cast<std::uint8_t*>(FKept.data() + had), kMailPullBytes);
            FKept.resize(had + got);
            FPulled += got;
            if (got == 0) FSourceEnded = true;
            followHeaders(had);
        } catch (...) {
            FPending = std::current_exception();
            FKept.resize(had);
            FSourceEnded = true;
        }
    }
    extendView();
    return !FPending;
}

// Called inside GMime's frames: nothing may be thrown from here.
std::int64_t MailSourceWindow::readAt(std::int64_t position, char* buffer, std::size_t length,
                                      bool mayGrow) {
    const std::int64_t firstShown = FFirstSegment < FSegments.size() ? FSegments[FFirstSegment].view : FViewEnd;
    if (position < firstShown) return -1;
    // A header block is shown once it is kept whole: pulled until the view grows.
    while (mayGrow && position >= FViewEnd && !viewComplete()) {
        if (!pull()) {
            if (FPending) return -1;
            break;
        }
    }
    if (position >= FViewEnd || FFirstSegment >= FSegments.size()) return 0;
    std::size_t segment = FSegments.size() - 1;  // the last that starts at or before the position
    while (segment > FFirstSegment && FSegments[segment].view > position) --segment;
    std::size_t copied = 0;
    for (; segment < FSegments.size() && copied < length; ++segment) {
        const Segment& shown = FSegments[segment];
        const std::int64_t within = position - shown.view;
        const std::size_t count = std::min(length - copied, static_cast<std::size_t>(shown.length - within));
        std::memcpy(buffer + copied, FKept.data() + (shown.raw + within - FKeptFrom), count);
        copied += count;
        position += static_cast<std::int64_t>(count);
    }
    return static_cast<std::int64_t>(copied);
}

void MailSourceWindow::show(std::int64_t rawBegin, std::int64_t rawEnd) {
    if (rawEnd <= rawBegin) return;
    if (FFirstSegment < FSegments.size()) {
        Segment& last = FSegments.back();
        if (last.raw + last.length == rawBegin) {
            last.length += rawEnd - rawBegin;
            FViewEnd += rawEnd - rawBegin;
            return;
        }
    }
    FSegments.push_back({FViewEnd, rawBegin, rawEnd - rawBegin});
    FViewEnd += rawEnd - rawBegin;
}

void MailSourceWindow::extendView() {
    const std::int64_t rawEnd = end();
    const char* const base = FKept.data() - FKeptFrom;  // base[offset] is the byte at offset
    while (FViewedTo < rawEnd) {
        if (!FLeanHeaders) {
            show(FViewedTo, rawEnd);
            FViewedTo = rawEnd;
            return;
        }
        if (FBlockNext) {
            if (!showHeaderBlock()) return;
            FBlockNext = false;
            continue;
        }
        // The bytes as they stand, up to the end of a "From " line: a
        // message's header block follows it.
        std::int64_t at = FViewedTo;
        bool blockFollows = false;
        while (at < rawEnd) {
            if (FViewInLine && (FViewLineHead.full() || !kMboxMarker.starts_with(FViewLineHead.text()))) {
                const void* lineEnd = std::memchr(base + at, '\n', static_cast<std::size_t>(rawEnd - at));
                if (!lineEnd) {
                    at = rawEnd;
                    break;
                }
                at = static_cast<const char*>(lineEnd) - base;
            }
            const char c = base[at++];
            if (c == '\n') {
                blockFollows = FViewLineHead.text() == kMboxMarker;
                FViewInLine = false;
                FViewLineHead.clear();
                if (blockFollows) break;
                continue;
            }
            FViewInLine = true;
            FViewLineHead.add(c);
        }
        show(FViewedTo, at);
        FViewedTo = at;
        FBlockNext = blockFollows;
        FBlockAt = at;
    }
}

bool MailSourceWindow::showHeaderBlock() {
    const std::int64_t rawEnd = end();
    const char* const base = FKept.data() - FKeptFrom;
    std::vector<LeftOutField>& fields = FBlockFields;
    bool plain = true;
    // Each line is looked at once, however many pulls the block takes.
    std::int64_t& at = FBlockAt;
    for (;;) {
        if (at - FViewedTo > static_cast<std::int64_t>(kMaxLeanBlockBytes)) {
            plain = false;  // no real header block is this long: shown as it stands
            break;
        }
        const void* found = std::memchr(base + at, '\n', static_cast<std::size_t>(rawEnd - at));
        if (!found) {
            if (!FSourceEnded && !FOverflowed) return false;
            plain = false;
            break;
        }
        const std::int64_t lineEnd = static_cast<const char*>(found) - base;
        std::string_view line(base + at, static_cast<std::size_t>(lineEnd - at));
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) {
            plain = !fields.empty();
            break;
        }
        if (line.find('\0') != std::string_view::npos) {
            plain = false;  // GMime takes a field's value as a C string
            break;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            if (fields.empty()) {
                plain = false;
                break;
            }
            fields.back().end = lineEnd + 1;
        } else {
            const std::size_t colon = line.find(':');
            const std::string_view name = line.substr(0, colon);
            if (colon == std::string_view::npos || name.empty() ||
                std::any_of(name.begin(), name.end(), [](char c) { return c <= ' ' || c > '~'; })) {
                plain = false;
                break;
            }
            fields.push_back({at, at + static_cast<std::int64_t>(colon) + 1, lineEnd + 1});
        }
        at = lineEnd + 1;
    }
    if (plain) {
        // GMime gives a message's Content- fields to its body part and
        // keeps the rest to itself: the view shows the former.
        for (const LeftOutField& field : fields) {
            const std::string_view name(base + field.begin, static_cast<std::size_t>(field.value - 1 - field.begin));
            if (name.size() >= kContentPrefix.size() && EqualIgnoringAsciiCase(name.substr(0, kContentPrefix.size()), kContentPrefix)) {
                show(field.begin, field.end);
            } else {
                FLeftOut.push_back(field);
            }
        }
        FViewedTo = at;  // the empty line, and the body, as they stand
    }
    fields.clear();
    FViewInLine = false;
    FViewLineHead.clear();
    return true;
}

void MailSourceWindow::followHeaders(std::size_t from) {
    const char* at = FKept.data() + from;
    const char* const last = FKept.data() + FKept.size();
    while (at < last) {
        if (!FInHeaders && !FAtLineStart && FLineHead.full()) {
            // Inside a body line whose start is known: on to its end.
            const void* lineEnd = std::memchr(at, '\n', static_cast<std::size_t>(last - at));
            if (!lineEnd) return;
            at = static_cast<const char*>(lineEnd);
        }
        const char c = *at++;
        if (c == '\n') {
            const bool empty = FLineHead.size == 0 || FLineHead.text() == "\r";
            if (FInHeaders) {
                FInHeaders = !empty;
            } else if (FLineHead.text().starts_with("--") || FLineHead.text() == kMboxMarker) {
                // A boundary (a part's headers follow) or a mailbox's next message.
                FInHeaders = true;
                FFieldBytes = 0;
            }
            FAtLineStart = true;
            FLineHead.clear();
            continue;
        }
        if (FAtLineStart) {
            FAtLineStart = false;
            if (c != ' ' && c != '\t') FFieldBytes = 0;  // a new field, not a continuation
        }
        FLineHead.add(c);
        if (FInHeaders && ++FFieldBytes > FMaxHeaderFieldBytes) {
            FHeaderTooLong = FOverflowed = true;
            return;
        }
    }
}

GMimeStream* NewMailSourceStream(std::shared_ptr<MailSourceWindow> window) {
    return NewStream(std::move(window), 0, -1);
}

bool IsMailSourceStream(GMimeStream* stream) {
    return stream && G_TYPE_CHECK_INSTANCE_TYPE(stream, SourceStreamType());
}
