#include "formats/compound/CompoundReader.h"

#include "formats/compound/CompoundWalk.h"
#include "formats/compound/DirectorySize.h"
#include "formats/compound/GsfByteInput.h"
#include "formats/compound/GsfRef.h"
#include "formats/compound/OutlookMessage.h"
#include "formats/compound/SpooledCopy.h"
#include "read/RawContent.h"
#include "read/ReadContext.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-utils.h>

#include <mutex>
#include <optional>

namespace {

constexpr std::string_view kSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
// More directory entries than real files hold (see CountDirectoryEntries).
constexpr std::uint64_t kMaxDirectoryEntries = 65536;

// libgsf says what it finds wrong with a file on standard error (warnings
// and failed checks of its msole reader, and of its generic infile code,
// which logs without a domain); a damaged file is the sink's business
// (reportIncomplete), not the terminal's.
void Quiet(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void InitGsf() {
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        for (const char* domain : {"libgsf:msole", "libgsf", "libgsf:utils", static_cast<const char*>(nullptr)}) {
            // Errors abort whatever the handler does; they are left alone.
            const int levels = (G_LOG_LEVEL_MASK & ~G_LOG_LEVEL_ERROR) | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION;
            g_log_set_handler(domain, static_cast<GLogLevelFlags>(levels), Quiet, nullptr);
        }
    });
}

}  // namespace

bool LooksLikeCompoundFile(std::string_view head) { return head.starts_with(kSignature); }

void ReadCompound(const std::string& displayName, PeekableSource& source, ReadContext& context,
                  unsigned depth) {
    InitGsf();
    ContentSink& sink = context.sink;
    std::optional<SpooledCopy> copy;
    ByteSource* bytes = &source;
    std::optional<std::uint64_t> size = source.randomAccessSize();
    if (!size) {
        copy.emplace(source, context.limits.replayBytes, context.limits.maxSpoolBytes, sink);
        if (depth == 0) context.fileBytesRead += copy->size();
        if (!copy->whole()) {
            if (sink.stopRequested()) return;
            sink.scanText(*copy);
            sink.reportIncomplete(displayName);
            return;
        }
        bytes = &*copy;
        size = copy->size();
    } else if (depth == 0) {
        context.fileBytesRead += *size;
    }
    GsfByteInput input(*bytes, *size);
    GsfRef<GsfInfile> file;
    if (CountDirectoryEntries(*bytes, *size, kMaxDirectoryEntries) <= kMaxDirectoryEntries) {
        GError* error = nullptr;
        file = GsfRef<GsfInfile>(gsf_infile_msole_new(input.get(), &error));
        input.rethrowPending();
        if (error) g_error_free(error);
    }
    if (!file) {
        // Read as it stands from its first byte: the plain source has only
        // been peeked at, the copy is read from its start.
        if (copy) {
            PeekableSource raw(*copy);
            ReadRawContent(raw, sink);
        } else {
            ReadRawContent(source, sink);
        }
        sink.reportIncomplete(displayName);
        return;
    }
    CompoundWalk walk(context, input, *size, depth);
    if (IsOutlookMessage(file.get())) {
        ReadOutlookMessage(walk, file.get(), displayName, depth);
    } else {
        walk.storage(file.get(), displayName);
    }
    if (walk.incomplete() && !sink.stopRequested()) sink.reportIncomplete(displayName);
}

const ContentFormat kCompoundFormat{SignatureKind::FixedOffset, kSignature.size(), LooksLikeCompoundFile,
                                    ReadCompound};
