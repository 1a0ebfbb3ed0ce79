#pragma once

#include "ContentSink.h"

#include <set>
#include <string>
#include <vector>

// A sink that keeps what the readers deliver: every scanText stream, each
// followed by a line feed (which no address holds, so the streams stay
// apart), the members begun and the names reported incomplete.
class CollectingSink : public ContentSink {
public:
    std::string scanned;
    std::vector<std::string> members;
    std::vector<std::string> incomplete;
    std::size_t streams = 0;

    void scanText(ByteSource& text) override;
    void beginMember(const std::string& displayName) override { members.push_back(displayName); }
    void reportIncomplete(const std::string& displayName) override { incomplete.push_back(displayName); }
    bool stopRequested() const override { return false; }

    // The addresses in what was scanned (AddressScanner over the whole),
    // each once, in byte order.
    std::set<std::string> addresses() const;
};
