#include "AddressScanner.h"

#include "AddressPattern.h"
#include "ExclusionList.h"
#include "FileLoader.h"
#include "ProgressPacer.h"
#include "ResultList.h"
#include "Utf16Narrowing.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

AddressScanner::AddressScanner(const std::uint8_t* subject, std::size_t length)
    : FSubject(subject), FLength(length) {}

std::optional<MatchSpan> AddressScanner::next(std::size_t searchLimit) {
    const Pcre2Regex& regex = AnchoredAddressRegex();
    const std::size_t stop = std::min(searchLimit, FLength);
    while (FSearchFrom < stop) {
        const void* found = std::memchr(FSubject + FSearchFrom, '@', stop - FSearchFrom);
        if (!found) {
            FSearchFrom = stop;
            break;
        }
        const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - FSubject);
        std::size_t start = at;
        while (start > FMatchFloor && IsAddressByte(FSubject[start - 1])) --start;
        FSearchFrom = at + 1;
        if (start == at) continue;
        if (const auto match = regex.match(FSubject, FLength, start, PCRE2_NOTEMPTY)) {
            FMatchFloor = FSearchFrom = match->end;
            return match;
        }
    }
    return std::nullopt;
}

bool ScanFile(const std::string& fileName, ResultList& list, const ExclusionList& exclusions,
              ProgressPacer& pacer, std::uint64_t bytesBefore) {
    TMyByteArray content;
    // Reading a large file takes a while too: the window keeps breathing, and
    // a stop ends the reading.
    const auto whileReading = [&](std::uint64_t) {
        pacer.scanning(list.count(), bytesBefore);
        return !pacer.stopRequested();
    };
    if (!LoadFileBytes(fileName, content, whileReading)) return false;
    if (pacer.stopRequested()) {
        pacer.endFile(list.count(), bytesBefore);
        return true;
    }
    // Progress is counted in file bytes; narrowed UTF-16 has one byte per two.
    const std::uint64_t scale = NarrowUtf16Text(content) ? 2 : 1;

    // Hand control to the pacer about every megabyte even when nothing is
    // found, so no single step of the loop runs long.
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    // Matches are taken a batch at a time and their places in the result
    // list loaded ahead, so the list's memory latency overlaps instead of
    // adding up; each match is still examined in order, with the exclusions
    // of that moment.
    constexpr std::size_t kBatch = 32;
    struct Pending {
        std::string_view address;
        std::uint64_t hash;
    };
    std::array<Pending, kBatch> batch;
    const char* const text = reinterpret_cast<const char*>(content.data());
    AddressScanner scanner(content.data(), content.size());
    std::size_t chunkEnd = kChunk;
    for (;;) {
        std::size_t pending = 0;
        while (pending < kBatch) {
            const auto match = scanner.next(chunkEnd);
            if (!match) break;
            const std::string_view address(text + match->begin, match->end - match->begin);
            batch[pending] = {address, ResultList::hashOf(address)};
            list.prefetch(batch[pending++].hash);
        }
        for (std::size_t i = 0; i < pending; ++i) list.prefetchEntry(batch[i].hash);

        const std::uint64_t bytesDone = bytesBefore + scanner.position() * scale;
        for (std::size_t i = 0; i < pending && !pacer.stopRequested(); ++i) {
            if (!exclusions.excludes(batch[i].address) && list.add(batch[i].address, batch[i].hash)) {
                pacer.addressAdded(list.count(), bytesDone);
            }
        }
        if (scanner.finished() || pacer.stopRequested()) {
            pacer.endFile(list.count(), bytesDone);
            return true;
        }
        if (pending < kBatch) {
            pacer.scanning(list.count(), bytesDone);
            chunkEnd = scanner.position() + kChunk;
        }
    }
}
