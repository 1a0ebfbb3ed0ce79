#pragma once

#include "read/ContentSink.h"
#include "match/StreamMatcher.h"
#include "collect/ReadPlaces.h"
#include "collect/ShownNames.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

class ExclusionList;
class FileSource;
class PlausibleAddressFilter;
class ProgressPacer;
class ResultPartitions;

// What a run collects beyond the addresses; nothing by default.
struct CollectOptions {
    // Counts per file and member read (ReadPlaces), each added entry's
    // place set on the list, for the reports.
    bool places = false;
};

// The run's end of the pipeline: reads each text it is given a block at a
// time through one reused buffer, matches it, and adds every match that the
// exclusions (read afresh for each new address, or with partitions on
// workers, for each batch) let through to the list, reporting through the
// pacer. Memory stays bounded by the buffer and the
// longest run of address characters, whatever the file's size.
class AddressCollector : public ContentSink, private MatchSink {
public:
    // Only addresses a person can use, cleaned, reach the list when it has
    // a filter (ResultPartitions::Options::plausible, --plausible). With
    // counting and more than one partition, `list` must count by place
    // (ResultPartitions::Options::placeCounts): this thread counts the
    // matches and the ones no cleaning saves, the partitions the rest.
    AddressCollector(ResultPartitions& list, const ExclusionList& exclusions, ProgressPacer& pacer,
                     CollectOptions options = {});

    // The chosen file `name` now read; progress counts its bytes read on
    // top of `bytesBefore`.
    void beginFile(const std::string& name, const FileSource& file, std::uint64_t bytesBefore);
    // The chosen file `name` could not be opened.
    void fileNotRead(const std::string& name);
    std::uint64_t bytesDone() const;

    void scanText(ByteSource& text) override;
    void beginMember(const std::string& displayName) override;
    void endMember() override;
    void beginPage(unsigned number) override;
    void endPage() override;
    void beginIdentifiers() override { FIdentifiers = true; }
    void endIdentifiers() override { FIdentifiers = false; }
    bool marksIdentifiers() const override { return FPlausible != nullptr; }
    void reportIncomplete(const std::string& displayName) override;
    bool stopRequested() const override;

    // Files and members reported incomplete, each once: the first shown, all counted.
    const ShownNames& incomplete() const { return FIncomplete; }

    // The files and members read, with their counts (options.places only).
    // With the list's tallies on too, the pages an address was first seen
    // on (ReadPlaces::takePages).
    ReadPlaces& places() { return FPlaces; }

private:
    void matches(const std::string_view* addresses, std::size_t count) override;
    // matches() with the filter and the counting on.
    void filterAndCount(const std::string_view* addresses, std::size_t count);
    void notePlace();

    ResultPartitions& FList;
    const ExclusionList& FExclusions;
    ProgressPacer& FPacer;
    const PlausibleAddressFilter* FPlausible;
    bool FCounting;
    bool FPaging;              // the list's first places name pages
    bool FPageToNote = false;  // a page begun, its id not yet the list's place
    bool FIdentifiers = false; // the text scanned names messages and parts (beginIdentifiers)
    ReadPlaces FPlaces;
    ReadPlace FUnplaced;  // counts what no file was begun for
    std::vector<std::string_view> FCleaned;
    StreamMatcher FMatcher;
    std::vector<std::uint8_t> FBuffer;
    const FileSource* FFile = nullptr;
    std::uint64_t FBytesBefore = 0;
    ShownNames FIncomplete;
};
