#include "RecordingObserver.h"

std::vector<std::string> RecordingObserver::only(const std::string& prefix) const {
    std::vector<std::string> matching;
    for (const std::string& call : calls) {
        if (call.rfind(prefix, 0) == 0) matching.push_back(call);
    }
    return matching;
}

void RecordingObserver::record(const std::string& call) {
    calls.push_back(call);
    if (onEvent) onEvent(call);
}
