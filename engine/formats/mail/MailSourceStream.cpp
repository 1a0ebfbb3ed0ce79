#include "formats/mail/MailSourceStream.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kPullBlock = std::size_t{64} << 10;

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
    return stream->position >= window.end() && (window.sourceEnded() || window.overflowed());
}

int StreamReset(GMimeStream* stream) {
    stream->position = stream->bound_start;
    return 0;
}

gint64 StreamSeek(GMimeStream* stream, gint64 offset, GMimeSeekWhence whence) {
    const std::int64_t last = Unbounded(stream) ? WindowOf(stream).end() : stream->bound_end;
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
    // Moving the bytes kept after the offset to the front once per message
    // would cost the parser's read-ahead every time: they move once the
    // bytes released are as many as those kept.
    const std::size_t released = static_cast<std::size_t>(FReleasedTo - FKeptFrom);
    if (released * 2 < FKept.size()) return;
    FKept.erase(0, released);
    FKeptFrom = FReleasedTo;
}

void MailSourceWindow::rethrowPending() {
    if (FPending) std::rethrow_exception(std::exchange(FPending, nullptr));
}

// Called inside GMime's frames: nothing may be thrown from here.
std::int64_t MailSourceWindow::readAt(std::int64_t position, char* buffer, std::size_t length,
                                      bool mayGrow) {
    if (position < FReleasedTo) return -1;
    if (position == end() && mayGrow && !FSourceEnded && !FOverflowed) {
        const std::size_t had = FKept.size();
        if (static_cast<std::size_t>(end() - FReleasedTo) + kPullBlock > FMaxKeptBytes) {
            FOverflowed = true;
        } else {
            try {
                FKept.resize(had + kPullBlock);
                const std::size_t got =
                    FSource.read(reinterpret_cast<std::uint8_t*>(FKept.data() + had), kPullBlock);
                FKept.resize(had + got);
                FPulled += got;
                if (got == 0) FSourceEnded = true;
                followHeaders(had);
            } catch (...) {
                FPending = std::current_exception();
                FKept.resize(had);
                FSourceEnded = true;
                return -1;
            }
        }
    }
    if (position >= end()) return 0;
    const std::size_t from = static_cast<std::size_t>(position - FKeptFrom);
    const std::size_t count = std::min(length, FKept.size() - from);
    std::memcpy(buffer, FKept.data() + from, count);
    return static_cast<std::int64_t>(count);
}

void MailSourceWindow::followHeaders(std::size_t from) {
    const char* at = FKept.data() + from;
    const char* const last = FKept.data() + FKept.size();
    while (at < last) {
        if (!FInHeaders && !FAtLineStart && FLineHead.size() == 5) {
            // Inside a body line whose start is known: on to its end.
            const void* lineEnd = std::memchr(at, '\n', static_cast<std::size_t>(last - at));
            if (!lineEnd) return;
            at = static_cast<const char*>(lineEnd);
        }
        const char c = *at++;
        if (c == '\n') {
            const bool empty = FLineHead.empty() || FLineHead == "\r";
            if (FInHeaders) {
                FInHeaders = !empty;
            } else if (FLineHead.starts_with("--") || FLineHead == "From ") {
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
        if (FLineHead.size() < 5) FLineHead += c;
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
