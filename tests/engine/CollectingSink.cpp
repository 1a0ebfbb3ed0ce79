#include "CollectingSink.h"

#include "AddressScanner.h"

#include <cstdint>

void CollectingSink::scanText(ByteSource& text) {
    ++streams;
    std::uint8_t block[4096];
    while (const std::size_t got = text.read(block, sizeof block)) {
        scanned.append(reinterpret_cast<const char*>(block), got);
    }
    scanned += '\n';
}

std::set<std::string> CollectingSink::addresses() const {
    AddressScanner scanner(reinterpret_cast<const std::uint8_t*>(scanned.data()), scanned.size());
    std::set<std::string> found;
    while (const auto match = scanner.next()) {
        found.insert(scanned.substr(match->begin, match->end - match->begin));
    }
    return found;
}
