#pragma once

#include "base/LoserTree.h"
#include "collate/AddressCollator.h"
#include "collate/CaseMovedContractions.h"
#include "merge/ResultFileLines.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class BlockWriter;

// Merges result files written by Vantrel under one collation locale into the
// result one run over all their inputs would have written: each address
// once, letter case ignored, in the form of the earliest file that holds it,
// in the result's order. One pass over the files, streamed (k-way, through a
// tournament of the files' current lines, each line's collation key made once):
// memory stays a buffer per file whatever their size. An input that breaks the result format or order is refused
// (ResultFileLines), never merged wrongly.
//
// Forms of one address are neighbours in the order, except under a locale
// with contractions that letter case moves (CaseMovedContractions: Danish
// "aa"): there the files are read twice, the first time to note which file
// first holds each address that has such a contraction, and only those
// addresses are kept in memory.
class ResultMerge {
public:
    // Opens every file and reads its first address (under a locale with
    // contractions that case moves, reads every file once first); throws
    // Failure as ResultFileLines does, and when a file read twice does not
    // give the same lines (a pipe):
    //   Cannot merge "<name>": it gave other lines when read again
    // `localeId` as AddressCollator takes it.
    ResultMerge(const std::vector<std::string>& files, const std::string& localeId);

    // No file holds an address.
    bool empty() const { return FLive == 0; }

    // Writes the merged text to `fd`, once; returns false when a write fails.
    // Throws Failure when an input is refused on the way: what was written
    // before stays written.
    bool writeTo(int fd);

    // Addresses written by writeTo().
    std::size_t count() const { return FCount; }

private:
    bool before(std::size_t a, std::size_t b) const;
    // Notes the first file of each address holding a contraction that case moves.
    void noteFirstFiles(const std::vector<std::string>& files, const std::string& localeId);
    // before(), with ended files after all others.
    bool ahead(std::size_t a, std::size_t b) const;
    // Advances the first file and plays its new address up the tree (an
    // ended file loses every match).
    void nextOfFirst();
    // Advances `file`; false at its end.
    bool advance(std::size_t file);
    [[noreturn]] void readAgainFailure(std::size_t file) const;
    // Adds `address` to the text; false when a write fails.
    bool emit(BlockWriter& out, std::string_view address);

    AddressCollator FCollator;
    CaseMovedContractions FMoved;
    std::unordered_map<std::string, std::size_t> FFirstFile;  // lower-cased address -> file
    std::vector<std::uint64_t> FLineCounts;                    // of the first reading
    std::string FLowerCased;
    std::string FEmitted;  // the address last written
    std::vector<std::unique_ptr<ResultFileLines>> FFiles;
    LoserTree FTree;  // of the files' current addresses, by ahead()
    std::vector<bool> FEnded;  // by file: no address left
    std::size_t FLive = 0;     // files not ended
    std::size_t FCount = 0;
};

// Merges `files` (see ResultMerge) under the collation of the process's
// locale (AddressCollator::userLocaleId()) into the result file
// `resultFileName`, written by WriteStreamedResultFile; returns the number
// of addresses. When no file holds an address nothing is written, as a run
// that finds nothing writes nothing. Throws Failure as ResultMerge and
// WriteStreamedResultFile do; a refused input leaves the result file as it was.
std::size_t MergeResultFiles(const std::vector<std::string>& files, const std::string& resultFileName);
