#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What a run needs of its front end. The window and the command line each
// implement it; the engine calls it only from the thread that runs it.
class RunObserver {
public:
    virtual ~RunObserver() = default;

    // Dispatches every pending user-interface event, then returns. A stop
    // requested from inside takes effect as soon as this returns.
    virtual void ProcessPendingEvents() = 0;
    // The full name of the file about to be scanned.
    virtual void ShowFile(const std::string& fileName) = 0;
    // The number of addresses collected so far.
    virtual void ShowCount(std::size_t count) = 0;
    // The end-of-run message; never called for a run that failed.
    virtual void ShowSummary(const std::string& text) = 0;
    // Bytes scanned so far out of the chosen files' total size, called at the
    // same pace as ShowCount. Front ends without a progress display ignore it.
    virtual void ShowProgress(std::uint64_t bytesDone, std::uint64_t bytesTotal) {
        static_cast<void>(bytesDone);
        static_cast<void>(bytesTotal);
    }
    // Folders are still being listed: `filesSoFar` files found, their sizes
    // not yet known. Called now and then before the first file is shown.
    virtual void ShowListing(std::size_t filesSoFar) { static_cast<void>(filesSoFar); }
    // Every name listed is checked before the first file is read: `checked`
    // of `total` so far. Called now and then after the listing.
    virtual void ShowChecking(std::size_t checked, std::size_t total) {
        static_cast<void>(checked);
        static_cast<void>(total);
    }
    // Every file has been read; the result is now sorted and written. From
    // here ShowProgress counts that work, ProcessPendingEvents keeps being
    // called, and a stop request changes nothing: what was found is saved.
    virtual void ShowSaving() {}
};
