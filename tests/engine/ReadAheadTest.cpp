#include "base/Failure.h"
#include "read/ReadAhead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Writes down what reaches it: each text whole, members, pages, incomplete
// names. Asks for a stop once `stopAfterBytes` bytes have arrived.
class RecordingSink : public ContentSink {
public:
    Calls calls;
    std::size_t stopAfterBytes = SIZE_MAX;
    std::thread::id thread;

    void scanText(ByteSource& text) override {
        note();
        std::string bytes;
        std::uint8_t buffer[1000];
        while (!stopRequested()) {
            const std::size_t got = text.read(buffer, sizeof buffer);
            if (got == 0) break;
            bytes.append(reinterpret_cast<const char*>(buffer), got);
            FBytes += got;
        }
        calls.push_back("text " + std::to_string(bytes.size()) + " " + bytes.substr(0, 8));
    }
    void beginMember(const std::string& name) override {
        note();
        calls.push_back("member " + name);
    }
    void endMember() override {
        note();
        calls.push_back("end member");
    }
    void beginPage(unsigned number) override {
        note();
        calls.push_back("page " + std::to_string(number));
    }
    void endPage() override {
        note();
        calls.push_back("end page");
    }
    void reportIncomplete(const std::string& name) override {
        note();
        calls.push_back("incomplete " + name);
    }
    bool stopRequested() const override { return FBytes >= stopAfterBytes; }

private:
    void note() {
        if (thread == std::thread::id()) thread = std::this_thread::get_id();
        if (thread != std::this_thread::get_id()) calls.push_back("called from two threads");
    }
    std::size_t FBytes = 0;
};

// What a container's reader does: texts large and small, members and a
// page between.
void readSomething(ContentSink& sink) {
    const std::string big(5u << 20, 'b');
    sink.beginMember("box.zip \xE2\x80\xBA a.txt");
    MemorySource first("first text");
    sink.scanText(first);
    sink.endMember();
    sink.beginMember("box.zip \xE2\x80\xBA big.txt");
    sink.beginPage(2);
    MemorySource second(big);
    sink.scanText(second);
    sink.endPage();
    sink.reportIncomplete("box.zip");
    MemorySource empty("");
    sink.scanText(empty);
}

}  // namespace

TEST(ReadAhead, DeliversWhatTheReaderDeliversInOrderOnTheCallingThread) {
    RecordingSink inline_;
    readSomething(inline_);
    RecordingSink ahead;
    ReadAhead(readSomething, ahead, [] {});
    EXPECT_EQ(ahead.calls, inline_.calls);
    EXPECT_EQ(ahead.thread, std::this_thread::get_id());
    EXPECT_EQ(ahead.calls, (Calls{"member box.zip \xE2\x80\xBA a.txt", "text 10 first te", "end member",
                                  "member box.zip \xE2\x80\xBA big.txt", "page 2", "text 5242880 bbbbbbbb", "end page",
                                  "incomplete box.zip", "text 0 "}));
}

// Texts of every size around the ways they travel (a copy of their own up
// to 64 KiB, else blocks of 1 MiB), also from a source that gives a few
// bytes a read, arrive whole and in order among the members.
TEST(ReadAhead, TextsOfEverySizeArriveWhole) {
    class Trickle : public ByteSource {
    public:
        explicit Trickle(std::string_view bytes) : FBytes(bytes) {}
        std::size_t read(std::uint8_t* buffer, std::size_t capacity) override {
            const std::size_t count = std::min({capacity, FBytes.size(), std::size_t{7}});
            std::copy_n(FBytes.data(), count, buffer);
            FBytes.remove_prefix(count);
            return count;
        }

    private:
        std::string_view FBytes;
    };
    const std::size_t sizes[] = {0, 1, (64u << 10) - 1, 64u << 10, (64u << 10) + 1, 1u << 20, (1u << 20) + 1,
                                 (2u << 20) + 5};
    const auto readMany = [&](ContentSink& sink) {
        for (int round = 0; round < 300; ++round) {
            for (const std::size_t size : sizes) {
                if (round > 2 && size > (64u << 10) + 1) continue;
                std::string text(size, 'a');
                for (std::size_t i = 0; i < size; i += 4093) text[i] = static_cast<char>(static_cast<std::size_t>('b') + (static_cast<std::size_t>(round) + i) % 20);
                sink.beginMember("m" + std::to_string(round) + "-" + std::to_string(size));
                if (round % 2 == 0) {
                    MemorySource source(text);
                    sink.scanText(source);
                } else {
                    Trickle source(text);
                    sink.scanText(source);
                }
                sink.endMember();
            }
        }
    };
    // The recorder keeps each text's first 8 bytes; a digest of all of
    // them shows every byte in place.
    class DigestSink : public RecordingSink {
    public:
        void scanText(ByteSource& text) override {
            std::uint64_t digest = 0;
            std::size_t size = 0;
            std::uint8_t buffer[3000];
            while (const std::size_t got = text.read(buffer, sizeof buffer)) {
                for (std::size_t i = 0; i < got; ++i) digest = digest * 131 + buffer[i];
                size += got;
            }
            calls.push_back("text " + std::to_string(size) + " " + std::to_string(digest));
        }
    };
    DigestSink inline_;
    readMany(inline_);
    DigestSink ahead;
    ReadAhead(readMany, ahead, [] {});
    EXPECT_EQ(ahead.calls.size(), inline_.calls.size());
    EXPECT_EQ(ahead.calls, inline_.calls);
}

// A stop reaches the worker's readers through their sink, and the call ends.
TEST(ReadAhead, AStopEndsTheWorkersReading) {
    RecordingSink ahead;
    ahead.stopAfterBytes = 3000;
    std::atomic<bool> readerSawStop{false};
    ReadAhead(
        [&](ContentSink& sink) {
            const std::string endless(1u << 20, 'e');
            for (int i = 0; i < 10000 && !sink.stopRequested(); ++i) {
                MemorySource text(endless);
                sink.scanText(text);
            }
            readerSawStop = sink.stopRequested();
        },
        ahead, [] {});
    EXPECT_TRUE(readerSawStop);
    ASSERT_FALSE(ahead.calls.empty());
    EXPECT_EQ(ahead.calls.front().rfind("text ", 0), 0u);
}

TEST(ReadAhead, RethrowsTheReadersFailureOnTheCallingThread) {
    RecordingSink ahead;
    std::string message;
    try {
        ReadAhead(
            [](ContentSink& sink) {
                MemorySource text("partly");
                sink.scanText(text);
                throw Failure("Out of memory");
            },
            ahead, [] {});
    } catch (const Failure& failure) {
        message = failure.what();
    }
    EXPECT_EQ(message, "Out of memory");
    EXPECT_EQ(ahead.calls, (Calls{"text 6 partly"}));
}

// While the worker is busy, the calling thread keeps running `whileWaiting`:
// this reader waits until it has.
TEST(ReadAhead, TheCallerKeepsRunningWhileTheReaderIsBusy) {
    RecordingSink ahead;
    std::atomic<int> waits{0};
    ReadAhead(
        [&](ContentSink& sink) {
            while (waits < 3) std::this_thread::yield();
            MemorySource text("done");
            sink.scanText(text);
        },
        ahead, [&] { ++waits; });
    EXPECT_GE(waits, 3);
    EXPECT_EQ(ahead.calls, (Calls{"text 4 done"}));
}
