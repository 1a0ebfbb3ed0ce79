// libFuzzer target: ReadMail on arbitrary bytes must neither crash nor leak.
#include "MailReader.h"

#include <cstddef>
#include <cstdint>

namespace {

// Reads every stream to its end and keeps nothing.
class DiscardingSink : public ContentSink {
public:
    void scanText(ByteSource& text) override {
        std::uint8_t block[4096];
        while (text.read(block, sizeof block) > 0) {
        }
    }
    void beginMember(const std::string&) override {}
    void reportIncomplete(const std::string&) override {}
    bool stopRequested() const override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DiscardingSink sink;
    MemorySource bytes({reinterpret_cast<const char*>(data), size});
    PeekableSource source(bytes);
    ReadContext context{sink, ContentLimits{}, true};
    ReadMail("fuzz.eml", source, context, 0);
    return 0;
}
