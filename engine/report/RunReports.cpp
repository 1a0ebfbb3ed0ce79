/*
 * Makes the two CSV reports: the address report, one row per result entry, and the file report,
 * one row per place read. AddressReportRows builds each row and keeps each first place's quoted
 * field once it is made, by id. WriteAddressReport splits the entries among worker parts, each
 * with its own AddressReportRows, and writes their blocks in entry order. The file report is built
 * whole in memory and then written in one go.
 */
#include "report/RunReports.h"

#include "base/ParallelParts.h"
#include "base/WriteAll.h"
#include "collect/ResultPartitions.h"
#include "report/CsvText.h"
#include "write/BlockWriter.h"
#include "write/ResultFileWriter.h"

#include <charconv>

namespace {

void appendFileRow(std::string& text, const ReadPlace& place) {
    AppendCsvField(text, place.name, true);
    AppendCsvField(text, std::to_string(place.matches));
    AppendCsvField(text, std::to_string(place.newAddresses));
    AppendCsvField(text, std::to_string(place.excluded));
    AppendCsvField(text, std::to_string(place.implausible));
    AppendCsvField(text, ReadStatusText(place.status));
    EndCsvRecord(text);
}

}  // namespace

AddressReportRows::AddressReportRows(const std::vector<ReadPlace>& places, const std::vector<ReadPage>& pages)
    : FPlaces(places), FPages(pages), FFields(places.size() + pages.size() + 1) {}

const std::string& AddressReportRows::placeField(std::uint32_t id) {
    std::size_t slot = 0;  // no place, or one past the lists
    // A page id carries kPageId and counts pages from 1 after the places. With 3 places, page 2
    // goes to slot 5; page 0, or one past the list, goes to slot 0.
    if ((id & ReadPlaces::kPageId) != 0) {
        const std::uint32_t page = id & ~ReadPlaces::kPageId;
        if (page != 0 && page <= FPages.size()) slot = FPlaces.size() + page;
    } else if (id <= FPlaces.size()) {
        slot = id;
    }
    std::string& field = FFields[slot];
    // An empty slot means the field is not made yet, so it is made here from the full id.
    if (field.empty()) AppendCsvField(field, FirstPlaceName(id, FPlaces, FPages), true);
    return field;
}

void AddressReportRows::append(std::string& text, std::string_view address, const EntryTally& tally) {
    AppendCsvField(text, address, true);
    char count[24];
    // A count never needs quoting or escaping, so it skips AppendCsvField.
    const auto written = std::to_chars(count, count + sizeof count, tally.matches);
    text += ',';
    text.append(count, written.ptr);
    text += ',';
    text += placeField(tally.firstPlace);
    EndCsvRecord(text);
}

void WriteAddressReport(const std::string& name, const std::vector<std::string_view>& entries,
                        const ResultPartitions& list, const std::vector<ReadPlace>& places,
                        const std::vector<ReadPage>& pages, const std::function<bool()>& mayPlace) {
    // About 1 MiB of rows a block.
    constexpr std::size_t kRowsPerBlock = std::size_t{1} << 14;
    WriteStreamedResultFile(name, [&](int fd) {
        const std::size_t parts = WorkerCountFor(entries.size());
        // Each part gets its own copy, so its cache of fields is never shared between threads.
        std::vector<AddressReportRows> rows(parts, AddressReportRows(places, pages));
        const bool written = WriteOutputBlock(fd, kAddressReportHeader) &&
            WriteItemsInOrder(fd, entries.size(), parts, kRowsPerBlock,
                              [&](std::string& text, std::size_t part, std::size_t first, std::size_t end) {
                                  // The entries in collation order lie anywhere in memory:
                                  // each one's bytes and the tally behind them are loaded
                                  // a few rows ahead.
                                  constexpr std::size_t kAhead = 16;
                                  for (std::size_t i = first; i < end; ++i) {
                                      if (i + kAhead < end) {
                                          const std::string_view ahead = entries[i + kAhead];
                                          __builtin_prefetch(ahead.data());
                                          // This touches the last byte of the tally that lies
                                          // right behind the address's bytes.
                                          __builtin_prefetch(ahead.data() + ahead.size() + sizeof(EntryTally) - 1);
                                      }
                                      rows[part].append(text, entries[i], list.tallyOf(entries[i]));
                                  }
                              });
        // mayPlace is asked only when every row was written.
        return written && (!mayPlace || mayPlace());
    });
}

std::string FileReportText(const std::vector<ReadPlace>& places) {
    // The header's six columns follow the order in which appendFileRow writes its fields.
    std::string text = "file,matches,new addresses,excluded,not plausible,status\r\n";
    for (const ReadPlace& place : places) appendFileRow(text, place);
    return text;
}

void WriteFileReport(const std::string& name, const std::vector<ReadPlace>& places) {
    WriteStreamedResultFile(name, [&](int fd) { return WriteAll(fd, FileReportText(places)); });
}
