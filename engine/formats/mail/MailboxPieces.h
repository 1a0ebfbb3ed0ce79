#pragma once

#include "io/ByteSource.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Memory of pieces once delivered, given to the next ones: fresh memory
// for every piece costs its pages' faults and zeroing each time.
class PieceMemory {
public:
    // Memory for more than `largest` bytes is not kept.
    explicit PieceMemory(std::size_t largest) : FLargest(largest) {}
    std::string take();
    void giveBack(std::string memory);

private:
    static constexpr std::size_t kMaxKept = 12;
    std::size_t FLargest;
    std::mutex FMutex;
    std::vector<std::string> FFree;
};

// An mbox mailbox taken from its source in pieces that each begin at a line
// starting "From ", where GMime's mbox parser ends a message whatever it is
// inside (a multipart, a header block): each piece parses alone into exactly
// the messages a parser of the whole mailbox makes of those bytes, when the
// parser is also shown the "From " line that follows it (a message's last
// part ends before the line end that precedes that line, not at the end of
// the bytes).
//
// The source is read as the mail window reads it (blocks of kPullBlock), so
// a source that throws does so after the same bytes.
class MailboxCutter {
public:
    // A piece holds at least `pieceBytes` unless it is the last; one that
    // finds no cut within `maxPieceBytes` (a message that large) is not cut.
    // Its memory comes from `memory`.
    MailboxCutter(ByteSource& source, std::size_t pieceBytes, std::size_t maxPieceBytes, PieceMemory& memory)
        : FSource(source), FPieceBytes(pieceBytes), FMaxPieceBytes(maxPieceBytes), FMemory(memory) {}

    enum class Cut {
        Piece,    // `piece` is a piece, more follow
        Last,     // `piece` is the rest: the source ended (or failed: failure())
        TooLong,  // no cut within the limit: held() is what was taken and not given out
    };
    // `piece` gets the piece's `size` bytes, followed by the "From " line
    // the next piece starts with, if any.
    Cut next(std::string& piece, std::size_t& size);

    std::string_view held() const { return FPending; }
    // What the source threw; it ended there.
    std::exception_ptr failure() const { return FFailure; }

private:
    // Where the piece taken first ends, or npos while more bytes are needed.
    std::size_t findCut();
    bool pull();

    ByteSource& FSource;
    std::size_t FPieceBytes;
    std::size_t FMaxPieceBytes;
    PieceMemory& FMemory;
    std::string FPending;
    std::size_t FSearchFrom = 0;
    bool FEnded = false;
    std::exception_ptr FFailure;
};

// The bytes a source gave before it threw, then the throw again: what a
// parser of a piece sees, so that it stops where a parser of the whole
// source would.
class ThrowingAfter : public ByteSource {
public:
    ThrowingAfter(std::string_view bytes, std::exception_ptr failure) : FBytes(bytes), FFailure(failure) {}
    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override;

private:
    MemorySource FBytes;
    std::exception_ptr FFailure;
};

// Runs `work` on pieces on two threads while the calling thread submits
// pieces and takes the results in the order submitted. `work` is told to
// stop (the flag it is given) once the workers are destroyed; what it throws
// is thrown again by take(). Construction throws std::system_error when no
// thread can be had.
template <class Piece, class Result>
class PieceWorkers {
public:
    using Work = std::function<Result(Piece& piece, const std::atomic<bool>& stop)>;
    static constexpr std::size_t kThreads = 2;

    explicit PieceWorkers(Work work) : FWork(std::move(work)) {
        try {
            for (std::size_t i = 0; i < kThreads; ++i) FThreads.emplace_back([this] { serve(); });
        } catch (...) {
            shutDown();
            throw;
        }
    }
    ~PieceWorkers() { shutDown(); }
    PieceWorkers(const PieceWorkers&) = delete;
    PieceWorkers& operator=(const PieceWorkers&) = delete;

    void submit(Piece piece) {
        {
            const std::lock_guard lock(FMutex);
            FJobs.push_back(std::make_shared<Job>(std::move(piece)));
            FOrder.push_back(FJobs.back());
        }
        FChanged.notify_all();
    }
    // Submitted and not taken yet.
    std::size_t pending() const { return FOrder.size(); }
    // The result of the piece submitted first and not taken yet. A piece no
    // worker has started is worked here: on a machine busy with other work
    // a worker may wait long for a processor, the calling thread has one.
    Result take() {
        std::shared_ptr<Job> job;
        bool here = false;
        {
            std::unique_lock lock(FMutex);
            job = FOrder.front();
            FOrder.pop_front();
            if (!FJobs.empty() && FJobs.front() == job) {
                FJobs.pop_front();
                here = true;
            } else {
                FChanged.wait(lock, [&] { return job->done; });
            }
        }
        if (here) return FWork(job->piece, FStop);
        if (job->failure) std::rethrow_exception(job->failure);
        return std::move(job->result);
    }

private:
    struct Job {
        explicit Job(Piece given) : piece(std::move(given)) {}
        Piece piece;
        Result result{};
        std::exception_ptr failure;
        bool done = false;
    };

    void serve() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(FMutex);
                FChanged.wait(lock, [&] { return FStop.load() || !FJobs.empty(); });
                if (FStop.load()) return;
                job = FJobs.front();
                FJobs.pop_front();
            }
            try {
                job->result = FWork(job->piece, FStop);
            } catch (...) {
                job->failure = std::current_exception();
            }
            {
                const std::lock_guard lock(FMutex);
                job->done = true;
            }
            FChanged.notify_all();
        }
    }

    void shutDown() {
        {
            const std::lock_guard lock(FMutex);
            FStop = true;
        }
        FChanged.notify_all();
        for (std::thread& thread : FThreads) thread.join();
        FThreads.clear();
    }

    Work FWork;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<std::shared_ptr<Job>> FJobs;   // not started yet
    std::deque<std::shared_ptr<Job>> FOrder;  // submitted, not taken (the caller's own)
    std::atomic<bool> FStop{false};           // written under the mutex, so a waiter cannot miss it
    std::vector<std::thread> FThreads;
};
