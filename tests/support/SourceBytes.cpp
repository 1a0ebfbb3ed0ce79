#include "SourceBytes.h"

std::string ReadAllOf(ByteSource& source, std::size_t block) {
    std::string bytes;
    std::string buffer(block, '\0');
    while (const std::size_t got = source.read(reinterpret_cast<std::uint8_t*>(buffer.data()), block)) {
        bytes.append(buffer, 0, got);
    }
    return bytes;
}
