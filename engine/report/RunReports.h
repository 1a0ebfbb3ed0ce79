#pragma once

#include "collect/ReadPlaces.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class ResultPartitions;
struct EntryTally;

// The reports of where addresses came from, as CSV (RFC 4180, UTF-8, a
// header row, CR LF). Both are written as a result file is (see
// WriteStreamedResultFile), with its failures.

// One row per entry of the result, in its order: the address as written in
// the result, how often it was matched, and the name of the place it was
// first met (a file, or "file › member › inner", and " › page N" after a
// PDF's name for its page text). `list` keeps the tallies of `entries` (its
// finish()), `places` and `pages` name their places (FirstPlaceName).
// `mayPlace`, when given, is asked once every row is written, before the
// report takes its name: false fails it as a failed write does, leaving a
// file of that name as it was (a report made beside the result it must
// follow).
//   address,matches,first seen
void WriteAddressReport(const std::string& name, const std::vector<std::string_view>& entries,
                        const ResultPartitions& list, const std::vector<ReadPlace>& places,
                        const std::vector<ReadPage>& pages, const std::function<bool()>& mayPlace = {});

// The address report's header row, and its rows, for a report made while
// its entries go by (a merge of spilled runs). Each first place's field is
// made once, when first named, so a row costs about its bytes.
inline constexpr std::string_view kAddressReportHeader = "address,matches,first seen\r\n";
class AddressReportRows {
public:
    // Both are read until the last row is made.
    AddressReportRows(const std::vector<ReadPlace>& places, const std::vector<ReadPage>& pages);
    void append(std::string& text, std::string_view address, const EntryTally& tally);

private:
    // The CSV field of FirstPlaceName(id).
    const std::string& placeField(std::uint32_t id);

    const std::vector<ReadPlace>& FPlaces;
    const std::vector<ReadPage>& FPages;
    // By place id, then by page id past the places; empty until made (an
    // empty name makes an empty field, made again each time: cheap).
    std::vector<std::string> FFields;
};

// One row per file or member read, in the order met: its name, its matches,
// the addresses it added, the matches the exclusion list and the
// plausibility filter dropped, and how much of it was read.
//   file,matches,new addresses,excluded,not plausible,status
void WriteFileReport(const std::string& name, const std::vector<ReadPlace>& places);

// The text of the file report (its header row and every place's row).
std::string FileReportText(const std::vector<ReadPlace>& places);
