#include "merge/ResultMerge.h"

#include "base/AsciiCase.h"
#include "base/Failure.h"
#include "base/WriteAll.h"
#include "write/ResultFileWriter.h"

#include <algorithm>

namespace {

constexpr std::size_t kOutputBytes = std::size_t{1} << 20;

}  // namespace

ResultMerge::ResultMerge(const std::vector<std::string>& files, const std::string& localeId)
    : FCollator(localeId), FMoved(localeId) {
    if (!FMoved.empty()) noteFirstFiles(files, localeId);
    FFiles.reserve(files.size());
    for (const std::string& name : files) {
        FFiles.push_back(std::make_unique<ResultFileLines>(name, FCollator, localeId));
    }
    // Every file's first line is checked before anything is written.
    for (std::size_t i = 0; i < FFiles.size(); ++i) {
        if (advance(i)) FHeap.push_back(i);
    }
    std::make_heap(FHeap.begin(), FHeap.end(), [this](std::size_t a, std::size_t b) { return before(b, a); });
}

void ResultMerge::noteFirstFiles(const std::vector<std::string>& files, const std::string& localeId) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        ResultFileLines lines(files[i], FCollator, localeId);
        while (lines.next()) {
            AsciiLowerCaseInto(lines.address(), FLowerCased);
            if (FMoved.within(FLowerCased)) FFirstFile.try_emplace(FLowerCased, i);
        }
        FLineCounts.push_back(lines.lineCount());
    }
}

bool ResultMerge::advance(std::size_t file) {
    ResultFileLines& lines = *FFiles[file];
    if (lines.next()) return true;
    if (!FLineCounts.empty() && lines.lineCount() != FLineCounts[file]) readAgainFailure(file);
    return false;
}

void ResultMerge::readAgainFailure(std::size_t file) const {
    throw Failure(FailureKind::MergeReadAgainDiffers, {.file = FFiles[file]->name()});
}

bool ResultMerge::emit(int fd, std::string& block, std::string_view address) {
    if (!block.empty() && block.size() + address.size() + 2 > kOutputBytes) {
        if (!WriteAll(fd, block)) return false;
        block.clear();
    }
    block.append(address);
    block.append("\r\n");
    ++FCount;
    return true;
}

// Ties (the same address in two files) go to the earlier file, whose form is kept.
bool ResultMerge::before(std::size_t a, std::size_t b) const {
    const ResultFileLines& first = *FFiles[a];
    const ResultFileLines& second = *FFiles[b];
    const int order = first.tabled() && second.tabled() ? FCollator.compareTabled(first.address(), second.address())
                                                        : FCollator.compare(first.address(), second.address());
    return order != 0 ? order < 0 : a < b;
}

bool ResultMerge::writeTo(int fd) {
    const auto after = [this](std::size_t a, std::size_t b) { return before(b, a); };
    std::string block;
    block.reserve(kOutputBytes + 2);
    while (!FHeap.empty()) {
        std::pop_heap(FHeap.begin(), FHeap.end(), after);
        const std::size_t first = FHeap.back();
        FHeap.pop_back();
        const std::string_view address = FFiles[first]->address();
        if (!FMoved.empty()) {
            AsciiLowerCaseInto(address, FLowerCased);
            if (FMoved.within(FLowerCased)) {
                // Its other forms may sort anywhere: the first file's is kept
                // where it sorts, the others go.
                const auto noted = FFirstFile.find(FLowerCased);
                if (noted == FFirstFile.end()) readAgainFailure(first);
                const bool kept = noted->second == first;
                if (kept && !emit(fd, block, address)) return false;
                if (advance(first)) {
                    FHeap.push_back(first);
                    std::push_heap(FHeap.begin(), FHeap.end(), after);
                }
                continue;
            }
        }
        if (!emit(fd, block, address)) return false;
        // The same address in later files (each holds it at most once) is
        // next in the heap.
        while (!FHeap.empty() && EqualIgnoringAsciiCase(FFiles[FHeap.front()]->address(), address)) {
            std::pop_heap(FHeap.begin(), FHeap.end(), after);
            const std::size_t same = FHeap.back();
            if (advance(same)) {
                std::push_heap(FHeap.begin(), FHeap.end(), after);
            } else {
                FHeap.pop_back();
            }
        }
        if (advance(first)) {
            FHeap.push_back(first);
            std::push_heap(FHeap.begin(), FHeap.end(), after);
        }
    }
    return WriteAll(fd, block);
}

std::size_t MergeResultFiles(const std::vector<std::string>& files, const std::string& resultFileName) {
    ResultMerge merge(files, AddressCollator::userLocaleId());
    if (merge.empty()) return 0;
    WriteStreamedResultFile(resultFileName, [&merge](int fd) { return merge.writeTo(fd); });
    return merge.count();
}
