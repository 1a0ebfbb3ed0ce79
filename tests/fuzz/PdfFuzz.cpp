// libFuzzer target: ReadPdf (in this process, as vantrel-pdf-text reads) on
// arbitrary bytes must neither crash nor leak.
#include "DrainingSink.h"
#include "formats/pdf/PdfReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DrainingSink sink;
    MemorySource bytes({reinterpret_cast<const char*>(data), size});
    PeekableSource source(bytes);
    // Smaller budgets than a run's, so that an input that costs what a run
    // allows (64 MiB decoded, a million glyphs a page; a form drawn costs
    // a millisecond under the sanitizers) does not take seconds of the
    // fuzzer's time; the logic that enforces them is the same.
    // Embedded files are read raw: what lies inside them has targets of
    // its own.
    ContentLimits limits;
    limits.containerFloorBytes = std::uint64_t{256} << 10;
    limits.pdfPageDraws = 200;
    limits.pdfDocumentDraws = 1'000;
    ReadContext context{sink, limits, true, ReadNestedRaw};
    ReadPdf("fuzz.pdf", source, context, 0);
    return 0;
}
