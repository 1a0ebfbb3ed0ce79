// WideTextSource on arbitrary bytes, read in blocks whose size the first
// byte picks: raw bytes without a NUL come out untouched, and every byte of
// the input comes out in order (what is added only ever follows a NUL).
#include "io/WideTextSource.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t block = 1 + data[0] % 64;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    MemorySource memory(input);
    WideTextSource source(memory);
    std::string out;
    std::string buffer(block, '\0');
    while (const std::size_t got = source.read(reinterpret_cast<std::uint8_t*>(buffer.data()), block)) {
        out.append(buffer, 0, got);
    }
    if (input.find('\0') == std::string_view::npos && out != input) std::abort();
    // The input is a subsequence of the output, each added stretch behind a NUL.
    std::size_t at = 0;
    for (const char c : out) {
        if (at < input.size() && c == input[at]) ++at;
    }
    if (at != input.size()) std::abort();
    return 0;
}
