#include "read/DecodeAllowance.h"

#include <limits>

namespace {

std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return a * b;
}

std::uint64_t roomUnder(std::uint64_t cap, std::uint64_t used) { return cap > used ? cap - used : 0; }

std::uint64_t frameRoom(const ReadContext& context, const MemberFrame& frame) {
    if (!frame.containerPacked) return std::numeric_limits<std::uint64_t>::max();
    return roomUnder(ContainerCap(context.limits, *frame.containerPacked), context.decodedBytes - frame.decodedAtStart);
}

}  // namespace

std::uint64_t ContainerCap(const ContentLimits& limits, std::uint64_t packedBytes) {
    return std::max(limits.containerFloorBytes, saturatingProduct(limits.containerRatio, packedBytes));
}

std::uint64_t EnclosingRoom(ReadContext& context, const MemberFrame* frame) {
    const ContentLimits& limits = context.limits;
    const std::uint64_t fileCap =
        std::max(limits.fileFloorBytes, saturatingProduct(limits.fileRatio, context.fileBytesRead));
    std::uint64_t room = roomUnder(fileCap, context.decodedBytes);
    if (room == 0) context.budgetSpent = true;
    for (; frame && room > 0; frame = frame->outer) room = std::min(room, frameRoom(context, *frame));
    return room;
}

DecodeRoom RoomFor(ReadContext& context, const MemberFrame& frame) {
    return {frameRoom(context, frame), EnclosingRoom(context, frame.outer)};
}
