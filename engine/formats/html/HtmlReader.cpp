#include "formats/html/HtmlReader.h"

#include "base/AsciiCase.h"
#include "formats/html/HtmlTextExtractor.h"
#include "read/ReadContext.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kBufferBytes = std::size_t{64} << 10;
// Bytes of a page scanned raw before its text so far is scanned.
constexpr std::size_t kTurnBytes = std::size_t{1} << 20;
constexpr std::size_t kHeadBytes = 1024;

bool endsNoAddress(unsigned char c) {
    return !((c >= 'A' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '@');
}

// The page's bytes, a turn at a time: each turn's source gives about
// kTurnBytes and ends behind a byte no address holds (or at the page's end).
// Every block read from the page is fed to the extractor as it comes.
class PageTurns {
public:
    PageTurns(ByteSource& page, HtmlTextExtractor& extractor)
        : FPage(page), FExtractor(extractor), FBuffer(kBufferBytes) {}

    class Turn : public ByteSource {
    public:
        explicit Turn(PageTurns& turns) : FTurns(turns) {}
        std::size_t read(std::uint8_t* buffer, std::size_t capacity) override {
            return FTurns.readTurn(buffer, capacity, FGiven);
        }
        bool complete() const override { return FTurns.FPage.complete(); }

    private:
        PageTurns& FTurns;
        std::size_t FGiven = 0;
    };

    bool ended() const { return FEnded && FBegin == FEnd; }

private:
    std::size_t readTurn(std::uint8_t* buffer, std::size_t capacity, std::size_t& given) {
        if (given == static_cast<std::size_t>(-1)) return 0;  // the turn ended
        if (FBegin == FEnd) {
            if (FEnded) return 0;
            FBegin = 0;
            FEnd = FPage.read(FBuffer.data(), FBuffer.size());
            if (FEnd == 0) {
                FEnded = true;
                return 0;
            }
            FExtractor.feed(FBuffer.data(), FEnd);
        }
        std::size_t count = std::min(capacity, FEnd - FBegin);
        bool last = false;
        if (given + count >= kTurnBytes) {
            // Past the turn's size: end behind the first byte no address holds.
            const std::size_t from = given >= kTurnBytes ? 0 : kTurnBytes - given;
            for (std::size_t i = from; i < count; ++i) {
                if (endsNoAddress(FBuffer[FBegin + i])) {
                    count = i + 1;
                    last = true;
                    break;
                }
            }
        }
        std::memcpy(buffer, FBuffer.data() + FBegin, count);
        FBegin += count;
        given = last ? static_cast<std::size_t>(-1) : given + count;
        return count;
    }

    ByteSource& FPage;
    HtmlTextExtractor& FExtractor;
    std::vector<std::uint8_t> FBuffer;
    std::size_t FBegin = 0;  // unread bytes are FBuffer[FBegin, FEnd)
    std::size_t FEnd = 0;
    bool FEnded = false;
};

void scanText(const std::string& text, ReadContext& context) {
    if (text.empty()) return;
    MemorySource source(text);
    context.sink.scanText(source);
}

bool isTagEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/'; }

}  // namespace

void ReadHtml(const std::string& displayName, PeekableSource& source, ReadContext& context, unsigned) {
    HtmlTextExtractor extractor(context.limits.maxXmlTextBytes);
    PageTurns turns(source, extractor);
    while (!turns.ended() && !context.sink.stopRequested()) {
        PageTurns::Turn turn(turns);
        context.sink.scanText(turn);
        scanText(extractor.takeSettled(), context);
    }
    if (context.sink.stopRequested()) return;
    extractor.finish();
    scanText(extractor.takeSettled(), context);
    if (!extractor.complete()) context.sink.reportIncomplete(displayName);
}

bool LooksLikeHtml(std::string_view head) {
    if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
    const std::size_t first = head.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || head[first] != '<') return false;
    const std::string lower = AsciiLowerCased(head.substr(0, kHeadBytes));
    for (const std::string_view tag : {"<!doctype html", "<html", "<head", "<body"}) {
        for (std::size_t at = lower.find(tag); at != std::string::npos; at = lower.find(tag, at + 1)) {
            const std::size_t end = at + tag.size();
            if (end < lower.size() && isTagEnd(lower[end])) return true;
        }
    }
    return false;
}

const ContentFormat kHtmlFormat{SignatureKind::Lenient, kHeadBytes, LooksLikeHtml, ReadHtml};
