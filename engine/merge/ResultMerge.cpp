#include "merge/ResultMerge.h"

#include "base/AsciiCase.h"
#include "base/Failure.h"
#include "write/BlockWriter.h"
#include "write/ResultFileWriter.h"

#include <algorithm>

ResultMerge::ResultMerge(const std::vector<std::string>& files, const std::string& localeId)
    : FCollator(localeId), FMoved(localeId) {
    if (!FMoved.empty()) noteFirstFiles(files, localeId);
    FFiles.reserve(files.size());
    for (const std::string& name : files) {
        FFiles.push_back(std::make_unique<ResultFileLines>(name, FCollator, localeId));
    }
    // Every file's first line is checked before anything is written.
    FEnded.assign(FFiles.size(), false);
    for (std::size_t i = 0; i < FFiles.size(); ++i) {
        FEnded[i] = !advance(i);
        if (!FEnded[i]) ++FLive;
    }
    FTree.start(FFiles.size(), [this](std::size_t a, std::size_t b) { return ahead(a, b); });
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

bool ResultMerge::emit(BlockWriter& out, std::string_view address) {
    if (!out.addLine(address)) return false;
    ++FCount;
    return true;
}

// Ties (the same address in two files) go to the earlier file, whose form is kept.
bool ResultMerge::before(std::size_t a, std::size_t b) const {
    const ResultFileLines& first = *FFiles[a];
    const ResultFileLines& second = *FFiles[b];
    const int order = first.tabled() && second.tabled() ? first.key().compare(second.key())
                                                        : FCollator.compare(first.address(), second.address());
    return order != 0 ? order < 0 : a < b;
}

bool ResultMerge::ahead(std::size_t a, std::size_t b) const {
    if (FEnded[a] || FEnded[b]) return FEnded[a] == FEnded[b] ? a < b : FEnded[b];
    return before(a, b);
}

void ResultMerge::nextOfFirst() {
    const std::size_t file = FTree.first();
    if (!advance(file)) {
        FEnded[file] = true;
        --FLive;
    }
    FTree.replay([this](std::size_t a, std::size_t b) { return ahead(a, b); });
}

bool ResultMerge::writeTo(int fd) {
    BlockWriter out(fd);
    while (FLive > 0) {
        const std::size_t first = FTree.first();
        const std::string_view address = FFiles[first]->address();
        if (!FMoved.empty()) {
            AsciiLowerCaseInto(address, FLowerCased);
            if (FMoved.within(FLowerCased)) {
                // Its other forms may sort anywhere: the first file's is kept
                // where it sorts, the others go.
                const auto noted = FFirstFile.find(FLowerCased);
                if (noted == FFirstFile.end()) readAgainFailure(first);
                if (noted->second == first && !emit(out, address)) return false;
                nextOfFirst();
                continue;
            }
        }
        if (!emit(out, address)) return false;
        FEmitted.assign(address);
        nextOfFirst();
        // The same address in later files (each holds it at most once) is
        // first next, before the line that follows it in its file.
        while (FLive > 0 && EqualIgnoringAsciiCase(FFiles[FTree.first()]->address(), FEmitted)) nextOfFirst();
    }
    return out.finish();
}

std::size_t MergeResultFiles(const std::vector<std::string>& files, const std::string& resultFileName) {
    ResultMerge merge(files, AddressCollator::userLocaleId());
    if (merge.empty()) return 0;
    WriteStreamedResultFile(resultFileName, [&merge](int fd) { return merge.writeTo(fd); });
    return merge.count();
}
