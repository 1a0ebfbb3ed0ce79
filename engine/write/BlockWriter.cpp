#include "write/BlockWriter.h"

#include "base/ParallelParts.h"
#include "base/WriteAll.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

}  // namespace

bool BlockWriter::addLine(std::string_view line) {
    if (!FText.empty() && FText.size() + line.size() + 2 > kBlockBytes) {
        if (!WriteOutputBlock(FFd, FText)) return false;
        FText.clear();
    }
    if (FText.capacity() < kBlockBytes) FText.reserve(kBlockBytes + 2);
    FText.append(line);
    FText.append("\r\n");
    return true;
}

bool BlockWriter::filled() {
    if (FText.size() < kBlockBytes) return true;
    const bool written = WriteOutputBlock(FFd, FText);
    FText.clear();
    return written;
}

bool BlockWriter::finish() {
    const bool written = WriteOutputBlock(FFd, FText);
    FText.clear();
    return written;
}

bool WriteItemsInOrder(int fd, std::size_t count, std::size_t parts, std::size_t itemsPerBlock,
                       const AppendItems& append) {
    parts = std::max<std::size_t>(parts, 1);
    itemsPerBlock = std::max<std::size_t>(itemsPerBlock, 1);
    std::vector<std::string> blocks(parts);
    for (std::size_t first = 0; first < count;) {
        const std::size_t round = std::min(count - first, parts * itemsPerBlock);
        RunParts(parts, [&](std::size_t part) {
            blocks[part].clear();
            const std::size_t begin = first + round * part / parts;
            const std::size_t end = first + round * (part + 1) / parts;
            if (begin < end) append(blocks[part], part, begin, end);
        });
        for (const std::string& block : blocks) {
            if (!block.empty() && !WriteOutputBlock(fd, block)) return false;
        }
        first += round;
    }
    return true;
}
