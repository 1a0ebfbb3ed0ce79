#include "report/RunReports.h"

#include "base/WriteAll.h"
#include "collect/ResultPartitions.h"
#include "report/CsvText.h"
#include "write/ResultFileWriter.h"

#include <charconv>

namespace {

// Text goes out in blocks of about this size.
constexpr std::size_t kFlushAt = std::size_t{1} << 20;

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
    if ((id & ReadPlaces::kPageId) != 0) {
        const std::uint32_t page = id & ~ReadPlaces::kPageId;
        if (page != 0 && page <= FPages.size()) slot = FPlaces.size() + page;
    } else if (id <= FPlaces.size()) {
        slot = id;
    }
    std::string& field = FFields[slot];
    if (field.empty()) AppendCsvField(field, FirstPlaceName(id, FPlaces, FPages), true);
    return field;
}

void AddressReportRows::append(std::string& text, std::string_view address, const EntryTally& tally) {
    AppendCsvField(text, address, true);
    char count[24];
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
    WriteStreamedResultFile(name, [&](int fd) {
        AddressReportRows rows(places, pages);
        std::string text;
        text.reserve(kFlushAt + 4096);
        text += kAddressReportHeader;
        // The entries in collation order lie anywhere in memory: each one's
        // bytes and the tally behind them are loaded a few rows ahead.
        constexpr std::size_t kAhead = 16;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i + kAhead < entries.size()) {
                const std::string_view ahead = entries[i + kAhead];
                __builtin_prefetch(ahead.data());
                __builtin_prefetch(ahead.data() + ahead.size() + sizeof(EntryTally) - 1);
            }
            const std::string_view entry = entries[i];
            rows.append(text, entry, list.tallyOf(entry));
            if (text.size() >= kFlushAt) {
                if (!WriteOutputBlock(fd, text)) return false;
                text.clear();
            }
        }
        return WriteOutputBlock(fd, text) && (!mayPlace || mayPlace());
    });
}

std::string FileReportText(const std::vector<ReadPlace>& places) {
    std::string text = "file,matches,new addresses,excluded,not plausible,status\r\n";
    for (const ReadPlace& place : places) appendFileRow(text, place);
    return text;
}

void WriteFileReport(const std::string& name, const std::vector<ReadPlace>& places) {
    WriteStreamedResultFile(name, [&](int fd) { return WriteAll(fd, FileReportText(places)); });
}
