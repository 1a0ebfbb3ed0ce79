// HtmlTextExtractor on arbitrary bytes, fed in pieces whose sizes the first
// byte picks, its text taken as it settles.
#include "formats/html/HtmlTextExtractor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = std::size_t{data[0]} + 1;
    ++data;
    --size;
    HtmlTextExtractor extractor(std::size_t{1} << 20);
    for (std::size_t at = 0; at < size; at += piece) {
        extractor.feed(data + at, size - at < piece ? size - at : piece);
        static_cast<void>(extractor.takeSettled());
    }
    extractor.finish();
    static_cast<void>(extractor.takeSettled());
    return 0;
}
