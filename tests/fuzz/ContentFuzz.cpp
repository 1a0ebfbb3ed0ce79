// ReadContent on arbitrary bytes: the container signatures, libarchive's
// readers and filters, document packages and their XML parts.
#include "ContentReader.h"

#include <cstddef>
#include <cstdint>

namespace {

// Reads every stream to its end and keeps nothing.
class DrainingSink : public ContentSink {
public:
    void scanText(ByteSource& text) override {
        std::uint8_t block[16384];
        while (text.read(block, sizeof block) > 0) {
        }
    }
    void beginMember(const std::string&) override {}
    void reportIncomplete(const std::string&) override {}
    bool stopRequested() const override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DrainingSink sink;
    // Smaller caps than a run's, so that a bomb ends within the fuzzer's
    // time limit per input; the logic that enforces them is the same.
    ContentLimits limits;
    limits.containerFloorBytes = std::uint64_t{4} << 20;
    limits.fileFloorBytes = std::uint64_t{32} << 20;
    limits.maxSpoolBytes = std::uint64_t{16} << 20;
    MemorySource memory({reinterpret_cast<const char*>(data), size});
    PeekableSource source(memory);
    ReadContext context{sink, limits, true};
    ReadContent("fuzz", source, context, 0);
    return 0;
}
