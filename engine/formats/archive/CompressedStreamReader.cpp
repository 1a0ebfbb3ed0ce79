#include "formats/archive/CompressedStreamReader.h"

#include "formats/archive/ArchiveInput.h"
#include "formats/archive/ContainerSignature.h"
#include "read/DecodeAllowance.h"
#include "read/RawContent.h"
#include "read/ReadContext.h"

#include <utility>

namespace {

// Tells an archive read straight from `content` that it is `packed` bytes'
// decoding (ReadContext::decompressed) while it lives.
class DecompressedScope {
public:
    DecompressedScope(ReadContext& context, const ByteSource& content, const std::uint64_t& packed)
        : FContext(context), FContent(std::exchange(context.decompressed, &content)),
          FPacked(std::exchange(context.decompressedFromPacked, &packed)) {}
    ~DecompressedScope() {
        FContext.decompressed = FContent;
        FContext.decompressedFromPacked = FPacked;
    }
    DecompressedScope(const DecompressedScope&) = delete;
    DecompressedScope& operator=(const DecompressedScope&) = delete;

private:
    ReadContext& FContext;
    const ByteSource* FContent;
    const std::uint64_t* FPacked;
};

}  // namespace

void ReadCompressedStream(const std::string& displayName, PeekableSource& source, ReadContext& context,
                          unsigned depth, bool checked, StreamCodec codec) {
    ArchiveInput input(source, context, depth == 0);
    CompressedStream stream(input, context, codec);
    PeekableSource content(stream);
    const std::string_view head = content.peek(kContainerHeadBytes);
    if (head.empty()) {
        if (context.sink.stopRequested() || stream.complete()) return;
        if (stream.cut() || stream.outerSpent()) {
            // Ended by a limit before its first byte: nothing of it is read.
            context.sink.reportIncomplete(displayName);
            return;
        }
        // Bytes that only looked compressed are content like any other.
        if (input.canReplay()) {
            PeekableSource raw(input.replay());
            ReadRawContent(raw, context.sink);
            if (checked || !input.replay().complete()) context.sink.reportIncomplete(displayName);
        } else {
            ReadRawContent(source, context.sink);
            context.sink.reportIncomplete(displayName);
        }
        return;
    }
    input.commit();
    // An archive inside (a tar.gz) has members, each with a limit of its own
    // measured by the stream's packed bytes; anything else is the stream's one member.
    if (ContainerKindOf(head) != ContainerKind::None) stream.leaveLimitsToMembers();
    {
        const MemberScope scope(context, stream.frame());
        const DecompressedScope decompressed(context, content, input.packedCounter());
        context.readNested(displayName, content, depth + 1);
    }
    stream.drain();
    if (!stream.complete() && !context.sink.stopRequested()) context.sink.reportIncomplete(displayName);
}
