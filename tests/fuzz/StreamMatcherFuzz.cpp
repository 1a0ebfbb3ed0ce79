// Differential: StreamMatcher fed in blocks of sizes chosen by the input must
// find exactly the matches of AddressScanner over the whole input.
#include "AddressScanner.h"
#include "StreamMatcher.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class Collecting : public MatchSink {
public:
    std::vector<std::string> found;
    void matches(const std::string_view* addresses, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) found.emplace_back(addresses[i]);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes seed the block sizes, 1 to 256 bytes each.
    std::uint32_t seed = data[0] | std::uint32_t{data[1]} << 8;
    data += 2;
    size -= 2;

    std::vector<std::string> expected;
    AddressScanner scanner(data, size);
    while (const auto match = scanner.next()) {
        expected.emplace_back(reinterpret_cast<const char*>(data) + match->begin, match->end - match->begin);
    }

    StreamMatcher matcher;
    Collecting sink;
    for (std::size_t at = 0; at < size;) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t block = std::min<std::size_t>((seed >> 16) % 256 + 1, size - at);
        matcher.feed(data + at, block, sink);
        at += block;
    }
    matcher.finish(sink);
    if (sink.found != expected) std::abort();
    return 0;
}
