#pragma once

#include "read/ReadContext.h"

#include <algorithm>
#include <cstdint>

// What one member may still decode (MemberFrame): its own room under its
// container's limits, and the room the members around it and the chosen
// file leave. A decoder gives at most the smaller; when only its own is
// spent, the member ends and its container goes on with the next one; when
// the outer one is, the container ends too.
struct DecodeRoom {
    std::uint64_t own;
    std::uint64_t outer;
    std::uint64_t bytes() const { return std::min(own, outer); }
};

// What a container of `packedBytes` may decode at most: the container floor,
// or its ratio to the packed bytes if more.
std::uint64_t ContainerCap(const ContentLimits& limits, std::uint64_t packedBytes);

// The room of the member `frame` stands for. Marks context.budgetSpent once
// the chosen file's limit is reached.
DecodeRoom RoomFor(ReadContext& context, const MemberFrame& frame);

// The room that `frame` (a member, or null outside any) and every member
// around it and the chosen file leave.
std::uint64_t EnclosingRoom(ReadContext& context, const MemberFrame* frame);

// Makes `frame` the innermost member of `context` while it lives: what is
// found inside the member decodes within its room.
class MemberScope {
public:
    MemberScope(ReadContext& context, const MemberFrame& frame) : FContext(context), FOuter(context.member) {
        context.member = &frame;
    }
    ~MemberScope() { FContext.member = FOuter; }
    MemberScope(const MemberScope&) = delete;
    MemberScope& operator=(const MemberScope&) = delete;

private:
    ReadContext& FContext;
    const MemberFrame* FOuter;
};
