#pragma once

#include "io/ByteSource.h"
#include "read/ContentSink.h"
#include "read/ReadContext.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What the process that reads a PDF (vantrel-pdf-text) tells the one that
// runs: a stream of frames, each a kind byte, a 4-byte little-endian length
// and that many bytes. Text to scan comes as TextBegin, Data..., End; an
// embedded file's bytes as NestedBegin(name), Data..., End, to be read inside
// by the running process; Finished closes a reading that ended by itself.
enum class PdfFrame : char {
    TextBegin = 'S',
    Data = 'D',
    End = 'E',
    MemberBegin = 'M',  // the name
    MemberEnd = 'm',
    PageBegin = 'P',  // the number, 4 bytes little-endian
    PageEnd = 'p',
    Incomplete = 'I',   // the name
    NestedBegin = 'N',  // the name
    // Decoded bytes and bytes pulled from the chosen file, 8 bytes each, and
    // 1 when the chosen file's budget is spent.
    Finished = 'F',
};

// The reading side's sink (in vantrel-pdf-text): everything it is given
// goes out as frames on `fd`. Once a write fails (the runner is gone) it
// asks the reader to stop.
class PdfFrameSink : public ContentSink {
public:
    explicit PdfFrameSink(int fd) : FFd(fd) {}

    void scanText(ByteSource& text) override;
    void beginMember(const std::string& displayName) override;
    void endMember() override;
    void beginPage(unsigned number) override;
    void endPage() override;
    void reportIncomplete(const std::string& displayName) override;
    bool stopRequested() const override { return FBroken; }

    // Sends `source` as nested content named `displayName`.
    void sendNested(const std::string& displayName, ByteSource& source);
    void finished(const ReadContext& context);

private:
    void frame(PdfFrame kind, std::string_view payload);
    void data(ByteSource& source);

    int FFd;
    bool FBroken = false;
};

// The running side: reads frames from `fd` and delivers them to
// `context`'s sink, nested content through context.readNested at `depth` + 1.
// `waitMore()` is asked whenever no frame has come for a while: false ends
// the reading (a stop, a process that took too long). Returns true when the
// frames ended with Finished; false when they broke off (the process died,
// or sent what is no frame), leaving the sink with no page or member open.
bool ReplayPdfFrames(int fd, ReadContext& context, unsigned depth, const std::function<bool()>& waitMore);

// What vantrel-pdf-text is to read and within what limits, as its command
// line carries it.
struct PdfTextJob {
    std::string displayName;
    unsigned depth = 0;
    bool tentative = false;
    ContentLimits limits;
    // What reading the chosen file had cost before this PDF.
    std::uint64_t decodedBytes = 0;
    std::uint64_t fileBytesRead = 0;
};
std::vector<std::string> PdfTextArguments(const PdfTextJob& job);
// Throws Failure on a command line PdfTextArguments did not make.
PdfTextJob ParsePdfTextArguments(const std::vector<std::string>& arguments);
