/*
 * ExtractionRun scans each chosen file in turn into one ResultList, through a ProgressPacer that
 * talks to the observer and carries the stop request. File sizes are taken once, at construction,
 * to give the pacer its total. Their running sum tells each scan how many bytes came before it. A
 * non-empty list is then finished with a collator for the user's locale and written, and a summary
 * follows.
 */
#include "ExtractionRun.h"

#include "AddressCollator.h"
#include "AddressScanner.h"
#include "FileLoader.h"
#include "ResultFileWriter.h"
#include "ResultList.h"
#include "RunObserver.h"
#include "RunSummary.h"

namespace {

std::vector<std::uint64_t> sizesOf(const std::vector<std::string>& files) {
    std::vector<std::uint64_t> sizes;
    sizes.reserve(files.size());
    // A file that cannot be sized counts as 0 bytes, so it adds nothing to the progress total.
    for (const std::string& file : files) sizes.push_back(FileSizeOrZero(file));
    return sizes;
}

std::uint64_t sumOf(const std::vector<std::uint64_t>& sizes) {
    std::uint64_t total = 0;
    for (const std::uint64_t size : sizes) total += size;
    return total;
}

}  // namespace

ExtractionRun::ExtractionRun(std::vector<std::string> files, const ExclusionList& exclusions,
                             std::function<std::string()> resultFileName, RunObserver& observer,
                             std::chrono::milliseconds reportInterval, ResultWriter writer)
    : FFiles(std::move(files)),
      FExclusions(exclusions),
      FResultFileName(std::move(resultFileName)),
      FObserver(observer),
      FWriter(writer ? std::move(writer) : ResultWriter(WriteResultFile)),
      FSizes(sizesOf(FFiles)),
      FPacer(observer, reportInterval, sumOf(FSizes)) {}

void ExtractionRun::execute() {
    std::vector<std::string> unreadable;
    std::string resultFileName;
    std::size_t count = 0;
    {
        ResultList list;
        std::uint64_t bytesBefore = 0;
        for (std::size_t i = 0; i < FFiles.size(); ++i) {
            FPacer.beginFile(FFiles[i]);
            // A stop seen before or after a scan ends the loop, and that file's size is never
            // added.
            if (FPacer.stopRequested()) break;
            if (!ScanFile(FFiles[i], list, FExclusions, FPacer, bytesBefore)) {
                unreadable.push_back(FFiles[i]);
            }
            if (FPacer.stopRequested()) break;
            bytesBefore += FSizes[i];
        }
        count = list.count();
        if (count > 0) {
            // The name is asked for only when there is something to write, so a run that finds
            // nothing creates no file.
            resultFileName = FResultFileName();
            const AddressCollator collator(AddressCollator::userLocaleId());
            FWriter(resultFileName, list.finish(collator));
        }
    }  // the list is released before the summary is shown
    const std::string summary =
        RunSummaryText(count, resultFileName, FPacer.stopRequested(), unreadable);
    if (!summary.empty()) FObserver.ShowSummary(summary);
}
