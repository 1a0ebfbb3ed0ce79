#include "read/ReadAhead.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;
constexpr std::size_t kBlocksInFlight = 4;  // what the worker may read ahead
constexpr auto kWaitSlice = std::chrono::milliseconds(10);
// A text that ends within this many bytes travels in a copy of its own, so
// that the many small texts of a mailbox or an archive share one hand-over
// instead of taking a block each.
constexpr std::size_t kSmallText = std::size_t{64} << 10;
// The worker hands its messages over once they hold this many bytes or
// this many messages, or when one is posted after the oldest has waited
// this long: a hand-over wakes the other thread, so it should carry much.
constexpr std::size_t kHandOverBytes = std::size_t{1} << 20;
constexpr std::size_t kHandOverMessages = 256;
constexpr auto kHandOverDelay = std::chrono::milliseconds(5);
constexpr std::size_t kClockEvery = 8;

using PooledBlock = std::unique_ptr<std::uint8_t[]>;

struct Message {
    enum class Kind {
        BeginText, Block, EndText, Member, EndMember, Page, EndPage, Identifiers, EndIdentifiers, Incomplete, Done
    };
    Kind kind;
    // Block: its bytes, either a block of the pool (given back once read)
    // or a small text's own copy.
    PooledBlock block;
    std::vector<std::uint8_t> copy;
    std::size_t size = 0;
    std::string name;   // Member, Incomplete
    unsigned page = 0;  // Page: its number
};

Message simple(Message::Kind kind, std::string name = {}, unsigned page = 0) {
    Message message{kind, {}, {}, 0, std::move(name), page};
    return message;
}

// The way between the two threads: messages one way, emptied blocks back.
// Blocks keep their memory: none is ever filled with zeros again.
class Channel {
public:
    Channel() {
        for (std::size_t i = 0; i < kBlocksInFlight; ++i) {
            FFree.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize));
        }
    }

    // Worker side. A block to fill, or none once the reading stops.
    PooledBlock takeFreeBlock() {
        {
            const std::lock_guard lock(FMutex);
            if (!FFree.empty()) return popFree();
        }
        handOver();  // what the calling thread needs to give a block back
        std::unique_lock lock(FMutex);
        FFreed.wait(lock, [&] { return !FFree.empty() || FStop; });
        if (FFree.empty()) return {};
        return popFree();
    }
    // Queues `message` on the worker's side; it is handed over with others.
    void post(Message message) {
        if (FOutgoing.empty()) FOldestOutgoing = std::chrono::steady_clock::now();
        FOutgoingBytes += message.size;
        FOutgoing.push_back(std::move(message));
        // A block of the pool goes at once: it is large, and the pool small.
        // The clock is read every kClockEvery messages only: a mailbox posts
        // a dozen small ones for each mail, and reading it costs more.
        if (FOutgoing.back().block || FOutgoingBytes >= kHandOverBytes || FOutgoing.size() >= kHandOverMessages ||
            FOutgoing.back().kind == Message::Kind::Done ||
            (FOutgoing.size() % kClockEvery == 0 &&
             std::chrono::steady_clock::now() - FOldestOutgoing >= kHandOverDelay)) {
            handOver();
        }
    }
    void handOver() {
        if (FOutgoing.empty()) return;
        {
            const std::lock_guard lock(FMutex);
            for (Message& message : FOutgoing) FMessages.push_back(std::move(message));
        }
        FOutgoing.clear();
        FOutgoingBytes = 0;
        FPosted.notify_one();
    }
    bool stopped() const { return FStop.load(std::memory_order_relaxed); }

    // Calling side. The next message, or nothing after a slice of waiting.
    bool next(Message& message) {
        if (FIncoming.empty()) {
            std::unique_lock lock(FMutex);
            if (!FPosted.wait_for(lock, kWaitSlice, [&] { return !FMessages.empty(); })) return false;
            FIncoming.swap(FMessages);
        }
        message = std::move(FIncoming.front());
        FIncoming.pop_front();
        return true;
    }
    void giveBack(PooledBlock block) {
        {
            const std::lock_guard lock(FMutex);
            FFree.push_back(std::move(block));
        }
        FFreed.notify_one();
    }
    void stop() {
        {
            const std::lock_guard lock(FMutex);
            FStop = true;
        }
        FFreed.notify_all();
    }

private:
    PooledBlock popFree() {
        PooledBlock block = std::move(FFree.back());
        FFree.pop_back();
        return block;
    }

    mutable std::mutex FMutex;
    std::condition_variable FPosted;
    std::condition_variable FFreed;
    std::deque<Message> FMessages;
    std::vector<PooledBlock> FFree;
    std::atomic<bool> FStop{false};  // written under the mutex, so a waiter cannot miss it
    // The worker's own, not yet handed over.
    std::vector<Message> FOutgoing;
    std::size_t FOutgoingBytes = 0;
    std::chrono::steady_clock::time_point FOldestOutgoing;
    // The calling thread's own, taken over in one go.
    std::deque<Message> FIncoming;
};

// The readers' sink on the worker: forwards everything to the calling thread.
class ForwardingSink : public ContentSink {
public:
    ForwardingSink(Channel& channel, bool marksIdentifiers) : FChannel(channel), FMarksIdentifiers(marksIdentifiers) {}

    void scanText(ByteSource& text) override {
        FChannel.post(simple(Message::Kind::BeginText));
        bool first = true;
        while (!FChannel.stopped()) {
            PooledBlock block = FChannel.takeFreeBlock();
            if (!block) break;
            // The first bytes of a text are read on until it ends or they
            // pass the size of a small text, which then goes as a copy.
            std::size_t got = text.read(block.get(), kBlockSize);
            bool ended = got == 0;
            while (first && !ended && got <= kSmallText) {
                const std::size_t more = text.read(block.get() + got, kBlockSize - got);
                got += more;
                ended = more == 0;
            }
            first = false;
            if (ended && got <= kSmallText) {
                if (got > 0) {
                    Message message = simple(Message::Kind::Block);
                    message.copy.assign(block.get(), block.get() + got);
                    message.size = got;
                    FChannel.post(std::move(message));
                }
                FChannel.giveBack(std::move(block));
                break;
            }
            Message message = simple(Message::Kind::Block);
            message.block = std::move(block);
            message.size = got;
            FChannel.post(std::move(message));
            if (ended) break;
        }
        FChannel.post(simple(Message::Kind::EndText));
    }
    void beginMember(const std::string& displayName) override {
        FChannel.post(simple(Message::Kind::Member, displayName));
    }
    void endMember() override { FChannel.post(simple(Message::Kind::EndMember)); }
    void beginPage(unsigned number) override { FChannel.post(simple(Message::Kind::Page, {}, number)); }
    void endPage() override { FChannel.post(simple(Message::Kind::EndPage)); }
    void beginIdentifiers() override { FChannel.post(simple(Message::Kind::Identifiers)); }
    void endIdentifiers() override { FChannel.post(simple(Message::Kind::EndIdentifiers)); }
    void reportIncomplete(const std::string& displayName) override {
        FChannel.post(simple(Message::Kind::Incomplete, displayName));
    }
    bool stopRequested() const override { return FChannel.stopped(); }
    bool marksIdentifiers() const override { return FMarksIdentifiers; }

private:
    Channel& FChannel;
    bool FMarksIdentifiers;  // the target's, asked on its thread
};

// The calling thread's side: turns messages back into calls on the target.
class Receiver : public ByteSource {
public:
    Receiver(Channel& channel, ContentSink& target, const std::function<void()>& whileWaiting)
        : FChannel(channel), FTarget(target), FWhileWaiting(whileWaiting) {}

    // Delivers every message until the worker is done.
    void deliverAll() {
        Message message;
        while (nextMessage(message)) {
            switch (message.kind) {
            case Message::Kind::BeginText:
                FInText = true;
                FTarget.scanText(*this);
                while (FInText && nextMessage(message)) handleInsideText(message);  // what a stop left
                break;
            default:
                handleOutsideText(message);
                break;
            }
        }
        release();
    }

    // One text's blocks, as the target's scanText reads them.
    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override {
        while (FInText) {
            if (FPending.size > FPendingAt) {
                const std::uint8_t* bytes = FPending.block ? FPending.block.get() : FPending.copy.data();
                const std::size_t count = std::min(capacity, FPending.size - FPendingAt);
                std::memcpy(buffer, bytes + FPendingAt, count);
                FPendingAt += count;
                if (FPendingAt == FPending.size) release();
                return count;
            }
            Message message;
            if (!nextMessage(message)) break;
            handleInsideText(message);
        }
        return 0;
    }

private:
    // False once the worker is done (a failure may end it inside a text).
    bool nextMessage(Message& message) {
        while (!FDone) {
            if (FTarget.stopRequested()) FChannel.stop();
            if (FChannel.next(message)) {
                FDone = message.kind == Message::Kind::Done;
                return !FDone;
            }
            FWhileWaiting();
        }
        return false;
    }

    // Gives the pending block back to the worker, read or not (a stop).
    void release() {
        if (FPending.block) FChannel.giveBack(std::move(FPending.block));
        FPending.copy = {};
        FPending.size = 0;
        FPendingAt = 0;
    }

    void handleInsideText(Message& message) {
        switch (message.kind) {
        case Message::Kind::Block:
            release();
            FPending = std::move(message);
            break;
        case Message::Kind::EndText:
            FInText = false;
            release();
            break;
        default:
            handleOutsideText(message);
            break;
        }
    }

    void handleOutsideText(const Message& message) {
        if (message.kind == Message::Kind::Member) FTarget.beginMember(message.name);
        if (message.kind == Message::Kind::EndMember) FTarget.endMember();
        if (message.kind == Message::Kind::Page) FTarget.beginPage(message.page);
        if (message.kind == Message::Kind::EndPage) FTarget.endPage();
        if (message.kind == Message::Kind::Identifiers) FTarget.beginIdentifiers();
        if (message.kind == Message::Kind::EndIdentifiers) FTarget.endIdentifiers();
        if (message.kind == Message::Kind::Incomplete) FTarget.reportIncomplete(message.name);
    }

    Channel& FChannel;
    ContentSink& FTarget;
    const std::function<void()>& FWhileWaiting;
    bool FInText = false;
    bool FDone = false;
    Message FPending = simple(Message::Kind::Block);
    std::size_t FPendingAt = 0;
};

}  // namespace

void ReadAhead(const std::function<void(ContentSink& sink)>& read, ContentSink& target,
               const std::function<void()>& whileWaiting) {
    Channel channel;
    std::exception_ptr failure;
    std::thread worker;
    const bool marksIdentifiers = target.marksIdentifiers();
    try {
        worker = std::thread([&] {
            try {
                ForwardingSink sink(channel, marksIdentifiers);
                read(sink);
            } catch (...) {
                failure = std::current_exception();
            }
            channel.post(simple(Message::Kind::Done));
        });
    } catch (const std::system_error&) {
        read(target);  // no thread to be had: read here
        return;
    }
    // The worker always ends: a stop, or the target's failure, stops its
    // readers, and no block it waits for stays taken.
    struct Joiner {
        std::thread& thread;
        Channel& channel;
        ~Joiner() {
            channel.stop();
            thread.join();
        }
    } joiner{worker, channel};
    Receiver receiver(channel, target, whileWaiting);
    receiver.deliverAll();
    if (failure) std::rethrow_exception(failure);
}
