/*
 * Carries a PDF reading across a pipe. PdfFrameSink, on the reading side, turns each sink call
 * into a frame: a kind byte, a 4-byte little-endian length and a payload. ReplayPdfFrames, on the
 * running side, reads those frames with FrameInput and replays them on the context's sink. A byte
 * stream (text to scan, a nested file) goes as Data frames closed by End and is read back through
 * a FrameDataSource, which must be drained before the next frame. PdfTextArguments and
 * ParsePdfTextArguments carry the job as a 15-string command line.
 */
#include "formats/pdf/PdfFrames.h"

#include "base/Failure.h"
#include "base/WriteAll.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Each Data frame carries at most 65536 bytes of a source.
constexpr std::size_t kDataBlock = std::size_t{64} << 10;
// No frame the reading side writes comes near; more is not a frame.
constexpr std::uint32_t kMaxPayload = std::uint32_t{16} << 20;

// Appends the low `bytes` bytes of `value`, least significant first; 258 with 4 bytes gives 02 01
// 00 00.
void PutUint(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Reads `bytes` little-endian bytes starting at `at`, and the caller makes sure they are there.
// Each char goes through unsigned char first, so bytes above 0x7F do not sign-extend.
std::uint64_t GetUint(std::string_view in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint64_t{static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)])} << (8 * i);
    return value;
}

// Frames as they arrive on a pipe, waiting in slices so that waitMore()
// is asked now and then.
class FrameInput {
public:
    FrameInput(int fd, const std::function<bool()>& waitMore) : FFd(fd), FWaitMore(waitMore) {}

    // The next frame into `kind` and `payload`; false once the frames broke off.
    bool next(PdfFrame& kind, std::string& payload) {
        char head[5];
        if (!readExactly(head, sizeof head)) return false;
        const auto length = static_cast<std::uint32_t>(GetUint({head, sizeof head}, 1, 4));
        // The length is checked before the payload is allocated, so a huge length breaks the input
        // instead of reserving memory.
        if (length > kMaxPayload) return fail();
        kind = static_cast<PdfFrame>(head[0]);
        payload.resize(length);
        return readExactly(payload.data(), length);
    }
    bool broken() const { return FBroken; }
    bool fail() {
        FBroken = true;
        return false;
    }

private:
    // Each poll waits up to 100 ms. A silent slice, or a poll cut short by EINTR, asks FWaitMore,
    // and false breaks the input. End of file or a read error also breaks it, so a half-read frame
    // never counts as read.
    bool readExactly(char* out, std::size_t count) {
        while (count > 0) {
            if (FBroken) return false;
            pollfd ready{FFd, POLLIN, 0};
            const int polled = poll(&ready, 1, 100);
            if (polled < 0 && errno != EINTR) return fail();
            if (polled <= 0) {
                if (!FWaitMore()) return fail();
                continue;
            }
            const ssize_t got = ::read(FFd, out, count);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return fail();
            out += got;
            count -= static_cast<std::size_t>(got);
        }
        return true;
    }

    int FFd;
    // Held by reference, so the function must outlive this object; in ReplayPdfFrames both live
    // for the same call.
    const std::function<bool()>& FWaitMore;
    // Once set, every later read fails at once, so a single bad frame ends all reading.
    bool FBroken = false;
};

// The Data frames up to an End, as a byte source; not complete when the
// frames broke off before the End.
class FrameDataSource : public ByteSource {
public:
    explicit FrameDataSource(FrameInput& input) : FInput(input) {}

    // Serves the current Data payload. When that is used up it takes the next frame and passes
    // over empty Data frames. An End or a broken input ends the source for good, and any other
    // kind breaks the input.
    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override {
        while (FAt == FBlock.size()) {
            if (FEnded) return 0;
            PdfFrame kind;
            if (!FInput.next(kind, FBlock)) {
                FEnded = true;
                FBlock.clear();
                return 0;
            }
            FAt = 0;
            if (kind == PdfFrame::End) {
                // Only an End marks the source complete; a source ended by breakage stays
                // incomplete.
                FEnded = FSawEnd = true;
                FBlock.clear();
            } else if (kind != PdfFrame::Data) {
                FInput.fail();
            }
        }
        const std::size_t count = std::min(capacity, FBlock.size() - FAt);
        std::memcpy(buffer, FBlock.data() + FAt, count);
        FAt += count;
        return count;
    }
    bool complete() const override { return FSawEnd; }

    // Reads what the reader left, up to the End.
    void drain() {
        // The consumer may stop reading early, and draining up to the End keeps the replay in step
        // with the frame stream.
        std::uint8_t buffer[16384];
        while (read(buffer, sizeof buffer) > 0) {
        }
    }

private:
    FrameInput& FInput;
    std::string FBlock;
    std::size_t FAt = 0;
    bool FEnded = false;
    bool FSawEnd = false;
};

}  // namespace

void PdfFrameSink::frame(PdfFrame kind, std::string_view payload) {
    // After a failed write nothing more is written and stopRequested() turns true; an empty
    // payload is not written at all.
    if (FBroken) return;
    std::string head(1, static_cast<char>(kind));
    PutUint(head, payload.size(), 4);
    if (!WriteAll(FFd, head) || (!payload.empty() && !WriteAll(FFd, payload))) FBroken = true;
}

void PdfFrameSink::data(ByteSource& source) {
    std::string block(kDataBlock, '\0');
    while (!FBroken) {
        const std::size_t got = source.read(reinterpret_cast<std::uint8_t*>(block.data()), block.size());
        if (got == 0) break;
        frame(PdfFrame::Data, {block.data(), got});
    }
    // The End is always sent, even after the source ended early, and frame() drops it only when a
    // write has already failed.
    frame(PdfFrame::End, {});
}

void PdfFrameSink::scanText(ByteSource& text) {
    frame(PdfFrame::TextBegin, {});
    data(text);
}

void PdfFrameSink::beginMember(const std::string& displayName) { frame(PdfFrame::MemberBegin, displayName); }
void PdfFrameSink::endMember() { frame(PdfFrame::MemberEnd, {}); }

void PdfFrameSink::beginPage(unsigned number) {
    std::string payload;
    // ReplayPdfFrames accepts a page payload of exactly these 4 bytes and nothing else.
    PutUint(payload, number, 4);
    frame(PdfFrame::PageBegin, payload);
}

void PdfFrameSink::endPage() { frame(PdfFrame::PageEnd, {}); }
void PdfFrameSink::reportIncomplete(const std::string& displayName) { frame(PdfFrame::Incomplete, displayName); }

void PdfFrameSink::sendNested(const std::string& displayName, ByteSource& source) {
    frame(PdfFrame::NestedBegin, displayName);
    data(source);
}

void PdfFrameSink::finished(const ReadContext& context) {
    std::string payload;
    // A payload of exactly 17 bytes: decodedBytes and fileBytesRead, 8 bytes each, then 1 or 0 for
    // budgetSpent.
    PutUint(payload, context.decodedBytes, 8);
    PutUint(payload, context.fileBytesRead, 8);
    PutUint(payload, context.budgetSpent ? 1 : 0, 1);
    frame(PdfFrame::Finished, payload);
}

// The replay checks the order of pages and members. A second PageBegin, a short page payload, or a
// MemberEnd or PageEnd with nothing open breaks the input instead of reaching the sink. On any
// exit it closes whatever is still open.
bool ReplayPdfFrames(int fd, ReadContext& context, unsigned depth, const std::function<bool()>& waitMore) {
    ContentSink& sink = context.sink;
    FrameInput input(fd, waitMore);
    unsigned openMembers = 0;
    bool pageOpen = false;
    bool finished = false;
    PdfFrame kind;
    std::string payload;
    // The loop stops as soon as Finished arrives, so nothing after it is read.
    while (!finished && input.next(kind, payload)) {
        switch (kind) {
        case PdfFrame::TextBegin: {
            FrameDataSource text(input);
            sink.scanText(text);
            text.drain();
            break;
        }
        case PdfFrame::NestedBegin: {
            FrameDataSource bytes(input);
            PeekableSource nested(bytes);
            // `payload` still holds the name here, because the nested source reads frames into its
            // own buffer.
            context.readNested(payload, nested, depth + 1);
            bytes.drain();
            break;
        }
        case PdfFrame::MemberBegin:
            sink.beginMember(payload);
            ++openMembers;
            break;
        case PdfFrame::MemberEnd:
            if (openMembers == 0) {
                input.fail();
                break;
            }
            sink.endMember();
            --openMembers;
            break;
        case PdfFrame::PageBegin:
            if (pageOpen || payload.size() != 4) {
                input.fail();
                break;
            }
            sink.beginPage(static_cast<unsigned>(GetUint(payload, 0, 4)));
            pageOpen = true;
            break;
        case PdfFrame::PageEnd:
            if (!pageOpen) {
                input.fail();
                break;
            }
            sink.endPage();
            pageOpen = false;
            break;
        case PdfFrame::Incomplete:
            sink.reportIncomplete(payload);
            break;
        case PdfFrame::Finished:
            if (payload.size() != 17) {
                input.fail();
                break;
            }
            // Counters only grow and a spent budget stays spent; with 500 here and 800 reported,
            // decodedBytes becomes 800.
            context.decodedBytes = std::max(context.decodedBytes, GetUint(payload, 0, 8));
            context.fileBytesRead = std::max(context.fileBytesRead, GetUint(payload, 8, 8));
            context.budgetSpent = context.budgetSpent || payload[16] != 0;
            finished = true;
            break;
        // Unknown kinds, and any Data or End outside a byte stream, break the input.
        default:
            input.fail();
        }
        // A break inside a case, from a bad frame or from waitMore, ends the loop once that case
        // is done.
        if (input.broken()) break;
    }
    if (pageOpen) sink.endPage();
    for (; openMembers > 0; --openMembers) sink.endMember();
    return finished && !input.broken();
}

std::vector<std::string> PdfTextArguments(const PdfTextJob& job) {
    const ContentLimits& l = job.limits;
    // The order is fixed: name, depth, tentative as 1 or 0, the two counters, then ten limits.
    // ParsePdfTextArguments reads them by position, so the two lists must change together.
    std::vector<std::string> arguments{job.displayName, std::to_string(job.depth), job.tentative ? "1" : "0",
                                       std::to_string(job.decodedBytes), std::to_string(job.fileBytesRead)};
    for (const std::uint64_t value :
         {std::uint64_t{l.maxDepth}, l.containerFloorBytes, l.containerRatio, l.fileFloorBytes, l.fileRatio,
          l.pdfPageShare, l.pdfPageDraws, l.pdfDocumentDraws, l.pdfProcessMemoryBytes, l.pdfProcessSeconds}) {
        arguments.push_back(std::to_string(value));
    }
    return arguments;
}

PdfTextJob ParsePdfTextArguments(const std::vector<std::string>& arguments) {
    if (arguments.size() != 15) throw Failure("usage: vantrel-pdf-text NAME DEPTH TENTATIVE DECODED READ LIMITS...");
    std::uint64_t numbers[14];
    // Each argument after the name must be a decimal number, and an empty one, trailing text or
    // overflow throws. errno is cleared first so that an earlier error does not linger.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& text = arguments[i];
        char* end = nullptr;
        errno = 0;
        numbers[i - 1] = std::strtoull(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || errno != 0) throw Failure("not a number: " + text);
    }
    PdfTextJob job;
    job.displayName = arguments[0];
    job.depth = static_cast<unsigned>(numbers[0]);
    // Any nonzero number counts as tentative.
    job.tentative = numbers[1] != 0;
    job.decodedBytes = numbers[2];
    job.fileBytesRead = numbers[3];
    ContentLimits& l = job.limits;
    l.maxDepth = static_cast<unsigned>(numbers[4]);
    l.containerFloorBytes = numbers[5];
    l.containerRatio = numbers[6];
    l.fileFloorBytes = numbers[7];
    l.fileRatio = numbers[8];
    l.pdfPageShare = numbers[9];
    l.pdfPageDraws = numbers[10];
    l.pdfDocumentDraws = numbers[11];
    l.pdfProcessMemoryBytes = numbers[12];
    l.pdfProcessSeconds = numbers[13];
    return job;
}
