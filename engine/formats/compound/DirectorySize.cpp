/*
 * Counts a compound file's directory entries without libgsf, reading only a few header fields and
 * the allocation table entries along the directory's sector chain. U32At reads one little-endian
 * field through readAt and retries short reads. Every lookup yields nullopt when a field lies past
 * `size` or cannot be read, and CountDirectoryEntries turns any such gap into 0. Each directory
 * sector adds sectorBytes / 128 entries, 128 bytes being the size of one entry.
 */
#include "formats/compound/DirectorySize.h"

#include <optional>

namespace {

// Sector numbers above this are markers, not sectors: the chain ends on them, or a lookup through
// them fails.
constexpr std::uint32_t kLastRegularSector = 0xFFFFFFFA;
constexpr std::size_t kHeaderDifatEntries = 109;
constexpr std::uint64_t kHeaderDifatAt = 0x4C;

// Nullopt when the four bytes do not lie wholly inside `size`, or when readAt returns 0 before all
// four are had; a short read is retried from where it stopped.
std::optional<std::uint32_t> U32At(ByteSource& bytes, std::uint64_t size, std::uint64_t at) {
    std::uint8_t field[4];
    if (at > size || size - at < 4) return std::nullopt;
    std::size_t done = 0;
    while (done < 4) {
        const std::size_t got = bytes.readAt(at + done, field + done, 4 - done);
        if (got == 0) return std::nullopt;
        done += got;
    }
    return static_cast<std::uint32_t>(field[0]) | (static_cast<std::uint32_t>(field[1]) << 8) |
           (static_cast<std::uint32_t>(field[2]) << 16) | (static_cast<std::uint32_t>(field[3]) << 24);
}

}  // namespace

std::uint64_t CountDirectoryEntries(ByteSource& bytes, std::uint64_t size, std::uint64_t limit) {
    const auto shiftField = U32At(bytes, size, 0x1C);  // byte order FFFE, then the sector shift
    if (!shiftField) return 0;
    // The field at 0x1C is little-endian, so its high half is the 16-bit value at 0x1E, the sector
    // shift: 9 gives 512-byte sectors, 12 gives 4096.
    const unsigned shift = (*shiftField >> 16) & 0xFFFF;
    if (shift < 7 || shift > 16) return 0;
    const std::uint64_t sectorBytes = std::uint64_t{1} << shift;
    const std::uint64_t perSector = sectorBytes / 4;
    const std::uint64_t entriesPerSector = sectorBytes / 128;
    // The header takes the first sector's place, so sector n starts after n + 1 sectors: with
    // shift 9, sector 0 is at 512 and sector 3 is at 2048.
    const auto sectorAt = [&](std::uint32_t sector) { return (std::uint64_t{sector} + 1) << shift; };
    const auto firstDirectory = U32At(bytes, size, 0x30);
    const auto firstDifat = U32At(bytes, size, 0x44);
    if (!firstDirectory || !firstDifat) return 0;
    // The allocation table sector that holds sector `sector`'s link, through
    // the header's 109 entries, then the chain of DIFAT sectors.
    const auto fatSector = [&](std::uint32_t sector) -> std::optional<std::uint32_t> {
        // With 512-byte sectors perSector is 128. Sector 300's link is in table sector 2, named by
        // the header entry at 0x4C + 8. Sector 15360 gives index 120, so 11 after the header's
        // entries: entry 11 of the first DIFAT sector.
        std::uint64_t index = sector / perSector;
        if (index < kHeaderDifatEntries) return U32At(bytes, size, kHeaderDifatAt + 4 * index);
        index -= kHeaderDifatEntries;
        std::uint32_t difat = *firstDifat;
        // Each DIFAT sector lists perSector - 1 table sectors, then the next.
        for (std::uint64_t hops = index / (perSector - 1); hops > 0; --hops) {
            if (difat > kLastRegularSector) return std::nullopt;
            const auto next = U32At(bytes, size, sectorAt(difat) + 4 * (perSector - 1));
            if (!next) return std::nullopt;
            difat = *next;
        }
        if (difat > kLastRegularSector) return std::nullopt;
        return U32At(bytes, size, sectorAt(difat) + 4 * (index % (perSector - 1)));
    };
    std::uint64_t entries = 0;
    std::uint32_t sector = *firstDirectory;
    // A cycle counts on until the limit, which is all that is asked.
    while (sector <= kLastRegularSector && entries <= limit) {
        entries += entriesPerSector;
        const auto table = fatSector(sector);
        // A missing table sector, or one holding a marker, means the chain cannot be followed, and
        // the result is 0 rather than a partial count.
        if (!table || *table > kLastRegularSector) return 0;
        const auto next = U32At(bytes, size, sectorAt(*table) + 4 * (sector % perSector));
        if (!next) return 0;
        sector = *next;
    }
    return entries;
}
