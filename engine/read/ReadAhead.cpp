#include "read/ReadAhead.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;
constexpr std::size_t kBlocksInFlight = 4;  // what the worker may read ahead
constexpr auto kWaitSlice = std::chrono::milliseconds(10);

struct Message {
    enum class Kind {
        BeginText, Block, EndText, Member, EndMember, Page, EndPage, Identifiers, EndIdentifiers, Incomplete, Done
    };
    Kind kind;
    std::vector<std::uint8_t> block;  // Block: its bytes
    std::string name;                 // Member, Incomplete
    unsigned page = 0;                // Page: its number
};

// The way between the two threads: messages one way, emptied blocks back.
class Channel {
public:
    Channel() {
        for (std::size_t i = 0; i < kBlocksInFlight; ++i) FFree.emplace_back(kBlockSize);
    }

    // Worker side. A block to fill, or an empty one once the reading stops.
    std::vector<std::uint8_t> takeFreeBlock() {
        std::unique_lock lock(FMutex);
        FFreed.wait(lock, [&] { return !FFree.empty() || FStop; });
        if (FFree.empty()) return {};
        std::vector<std::uint8_t> block = std::move(FFree.back());
        FFree.pop_back();
        return block;
    }
    void post(Message message) {
        {
            const std::lock_guard lock(FMutex);
            FMessages.push_back(std::move(message));
        }
        FPosted.notify_one();
    }
    bool stopped() const { return FStop.load(std::memory_order_relaxed); }

    // Calling side. The next message, or nothing after a slice of waiting.
    bool next(Message& message) {
        std::unique_lock lock(FMutex);
        if (!FPosted.wait_for(lock, kWaitSlice, [&] { return !FMessages.empty(); })) return false;
        message = std::move(FMessages.front());
        FMessages.pop_front();
        return true;
    }
    void giveBack(std::vector<std::uint8_t> block) {
        {
            const std::lock_guard lock(FMutex);
            block.resize(kBlockSize);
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
    mutable std::mutex FMutex;
    std::condition_variable FPosted;
    std::condition_variable FFreed;
    std::deque<Message> FMessages;
    std::vector<std::vector<std::uint8_t>> FFree;
    std::atomic<bool> FStop{false};  // written under the mutex, so a waiter cannot miss it
};

// The readers' sink on the worker: forwards everything to the calling thread.
class ForwardingSink : public ContentSink {
public:
    ForwardingSink(Channel& channel, bool marksIdentifiers) : FChannel(channel), FMarksIdentifiers(marksIdentifiers) {}

    void scanText(ByteSource& text) override {
        FChannel.post({Message::Kind::BeginText, {}, {}});
        while (!FChannel.stopped()) {
            std::vector<std::uint8_t> block = FChannel.takeFreeBlock();
            if (block.empty()) break;
            const std::size_t got = text.read(block.data(), block.size());
            if (got == 0) {
                FChannel.giveBack(std::move(block));
                break;
            }
            block.resize(got);
            FChannel.post({Message::Kind::Block, std::move(block), {}});
        }
        FChannel.post({Message::Kind::EndText, {}, {}});
    }
    void beginMember(const std::string& displayName) override {
        FChannel.post({Message::Kind::Member, {}, displayName});
    }
    void endMember() override { FChannel.post({Message::Kind::EndMember, {}, {}}); }
    void beginPage(unsigned number) override { FChannel.post({Message::Kind::Page, {}, {}, number}); }
    void endPage() override { FChannel.post({Message::Kind::EndPage, {}, {}}); }
    void beginIdentifiers() override { FChannel.post({Message::Kind::Identifiers, {}, {}}); }
    void endIdentifiers() override { FChannel.post({Message::Kind::EndIdentifiers, {}, {}}); }
    void reportIncomplete(const std::string& displayName) override {
        FChannel.post({Message::Kind::Incomplete, {}, displayName});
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
    }

    // One text's blocks, as the target's scanText reads them.
    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override {
        while (FInText) {
            if (FPending.size() > FPendingAt) {
                const std::size_t count = std::min(capacity, FPending.size() - FPendingAt);
                std::memcpy(buffer, FPending.data() + FPendingAt, count);
                FPendingAt += count;
                if (FPendingAt == FPending.size()) FChannel.giveBack(std::move(FPending));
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

    void handleInsideText(Message& message) {
        switch (message.kind) {
        case Message::Kind::Block:
            if (FPending.size() > FPendingAt) FChannel.giveBack(std::move(FPending));  // never read: a stop
            FPending = std::move(message.block);
            FPendingAt = 0;
            break;
        case Message::Kind::EndText:
            FInText = false;
            if (!FPending.empty()) FChannel.giveBack(std::move(FPending));
            FPending.clear();
            FPendingAt = 0;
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
    std::vector<std::uint8_t> FPending;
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
            channel.post({Message::Kind::Done, {}, {}});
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
