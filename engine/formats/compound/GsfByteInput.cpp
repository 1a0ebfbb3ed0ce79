/*
 * Registers a GsfInput subclass whose instances read from a shared ByteSource. Each instance holds
 * a heap-allocated shared_ptr to GsfByteInput::Shared, so an input and all its duplicates see the
 * same source, window and pending exception. libgsf calls readBytes at the instance's cur_offset.
 * Reads are served from a 64 KiB window that is refilled on a miss, or go straight to the source
 * when at least that much is asked. A throw from the source is caught and kept in Shared, and from
 * then on every read returns null until GsfByteInput::rethrowPending clears it.
 */
#include "formats/compound/GsfByteInput.h"

#include <gsf/gsf-input-impl.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Size of the cached window, and also the size from which a read bypasses it.
constexpr std::size_t kWindowBytes = std::size_t{64} << 10;

// The parent instance must come first: GObject and libgsf see only `parent`, and asByteInput casts
// back from it.
struct ByteInput {
    GsfInput parent;
    // Heap objects the finalizer deletes: GObject zero-fills the instance and
    // runs no constructors.
    std::shared_ptr<GsfByteInput::Shared>* shared;
    std::vector<guint8>* buffer;  // what Read returns when the caller gives none
};

struct ByteInputClass {
    GsfInputClass parent;
};

GType byteInputType();

ByteInput* asByteInput(GsfInput* input) { return reinterpret_cast<ByteInput*>(input); }

// The caller gets the reference g_object_new returns; both heap members are freed in finalize.
GsfInput* newByteInput(const std::shared_ptr<GsfByteInput::Shared>& shared, gsf_off_t size) {
    auto* input = static_cast<ByteInput*>(g_object_new(byteInputType(), nullptr));
    input->shared = new std::shared_ptr<GsfByteInput::Shared>(shared);
    input->buffer = new std::vector<guint8>;
    gsf_input_set_size(&input->parent, size);
    return &input->parent;
}

// A duplicate shares the same Shared but has its own cur_offset and buffer, so two streams read at
// independent positions through one window.
GsfInput* duplicate(GsfInput* input, GError**) {
    ByteInput* self = asByteInput(input);
    return newByteInput(*self->shared, gsf_input_size(input));
}

// libgsf has checked that `count` bytes remain from cur_offset; returns null
// when fewer can be had.
const guint8* readBytes(GsfInput* input, size_t count, guint8* into) {
    ByteInput* self = asByteInput(input);
    GsfByteInput::Shared& shared = **self->shared;
    // Once something has been caught, nothing more is read until the exception is rethrown and
    // cleared.
    if (shared.pending) return nullptr;
    try {
        guint8* target = into;
        if (!target) {
            self->buffer->resize(count);
            target = self->buffer->data();
        }
        const std::uint64_t start = static_cast<std::uint64_t>(input->cur_offset);
        std::size_t done = 0;
        while (done < count) {
            const std::uint64_t at = start + done;
            // Window [4096, 69632): a 512-byte read at 5120 is copied from window offset 1024,
            // while a read at 70000 refills the window starting at 70000.
            if (at < shared.windowStart || at >= shared.windowStart + shared.windowSize) {
                if (count - done >= kWindowBytes) {
                    // A large read goes straight to the caller's bytes.
                    const std::size_t got = shared.source.readAt(at, target + done, count - done);
                    if (got == 0) return nullptr;
                    done += got;
                    continue;
                }
                shared.window.resize(kWindowBytes);
                // From `at` itself: a source may give less than asked (the
                // seam of a spooled copy) and more from there on.
                shared.windowStart = at;
                shared.windowSize = shared.source.readAt(shared.windowStart, shared.window.data(), kWindowBytes);
                // Null when the source had nothing at `at`. A window shorter than asked still
                // serves what it holds, and the loop refills past its end.
                if (at >= shared.windowStart + shared.windowSize) return nullptr;
            }
            const std::size_t offset = static_cast<std::size_t>(at - shared.windowStart);
            const std::size_t part = std::min(count - done, shared.windowSize - offset);
            std::memcpy(target + done, shared.window.data() + offset, part);
            done += part;
        }
        return target;
    } catch (...) {
        shared.pending = std::current_exception();
        return nullptr;
    }
}

// Every read starts at cur_offset, which libgsf moves itself.
gboolean seek(GsfInput*, gsf_off_t, GSeekType) { return FALSE; }

// Frees what newByteInput allocated, then chains to the parent class's finalize so GObject's own
// cleanup still runs.
void finalize(GObject* object) {
    auto* self = reinterpret_cast<ByteInput*>(object);
    delete self->shared;
    delete self->buffer;
    self->shared = nullptr;
    self->buffer = nullptr;
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void initClass(gpointer klass, gpointer) {
    auto* inputClass = static_cast<GsfInputClass*>(klass);
    inputClass->Dup = duplicate;
    inputClass->Read = readBytes;
    inputClass->Seek = seek;
    G_OBJECT_CLASS(klass)->finalize = finalize;
}

// The type is registered once, on first use, through the function-local static.
GType byteInputType() {
    static const GType type = [] {
        const GTypeInfo info{sizeof(ByteInputClass), nullptr, nullptr, initClass, nullptr, nullptr,
                             sizeof(ByteInput), 0, nullptr, nullptr};
        return g_type_register_static(GSF_INPUT_TYPE, "VantrelGsfByteInput", &info, GTypeFlags(0));
    }();
    return type;
}

}  // namespace

// The window starts empty (size 0), so the first read always fills it.
GsfByteInput::GsfByteInput(ByteSource& source, std::uint64_t size)
    : FShared(std::make_shared<Shared>(Shared{source, nullptr, {}, 0, 0})),
      FInput(newByteInput(FShared, static_cast<gsf_off_t>(size))) {}

// exchange clears pending before rethrowing, so reads through this input and its duplicates work
// again afterwards.
void GsfByteInput::rethrowPending() {
    if (FShared->pending) std::rethrow_exception(std::exchange(FShared->pending, nullptr));
}
