#pragma once

#include "io/FileSource.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Opens small files and reads them whole on a thread of its own while the
// run scans the ones before: thousands of small files cost their opens and
// reads on the other core, handed over in batches, not one wake-up each.
//
// The run asks take(i) for every file in order. A file not marked small (a
// big one, a pipe) is left to the run, and nothing after it is opened until
// the run asks for the next: a file that goes away while the run reads a
// long one is still not read.
class FilePrefetcher {
public:
    // `files` outlives this object; `small[i]` says files[i] is read ahead,
    // `preloadBytes[i]` how much of it (its stated size and one more).
    FilePrefetcher(const std::vector<std::string>& files, std::vector<bool> small,
                   std::vector<std::size_t> preloadBytes);
    // Stops reading ahead and waits for the thread; never throws.
    ~FilePrefetcher();
    FilePrefetcher(const FilePrefetcher&) = delete;
    FilePrefetcher& operator=(const FilePrefetcher&) = delete;

    struct Taken {
        bool prefetched = false;            // else the run opens the file itself
        std::unique_ptr<FileSource> file;  // nothing: it did not exist any more
    };
    // files[index], with index one more than the last asked.
    Taken take(std::size_t index);

private:
    struct Ready {
        std::size_t index;
        std::unique_ptr<FileSource> file;
    };
    void work();

    const std::vector<std::string>& FFiles;
    const std::vector<bool> FSmall;
    const std::vector<std::size_t> FPreloadBytes;

    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<Ready> FReady;           // made by the thread, not yet taken
    std::size_t FReadyBytes = 0;
    std::size_t FAsked = 0;             // the run has asked for every file below this
    bool FTakerWaits = false;
    bool FMakerWaits = false;
    bool FMakerEnded = false;
    bool FStopped = false;

    std::deque<Ready> FTaken;  // the run's own, moved from FReady a batch at a time
    std::thread FThread;       // last: started once everything above exists
};
