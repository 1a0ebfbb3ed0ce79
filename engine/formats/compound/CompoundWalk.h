#pragma once

#include "read/DecodeBudget.h"

#include <gsf/gsf-infile.h>

#include <cstdint>
#include <string>

class DecodedText;
class GsfByteInput;
struct ReadContext;

// " › ", between the parts of a member's name.
extern const std::string kMemberSeparator;

// The walk over one compound file opened by libgsf: its storages and streams,
// all paid for from one budget (DecodeBudget, of the compound file's size).
class CompoundWalk {
public:
    CompoundWalk(ReadContext& context, GsfByteInput& input, std::uint64_t packedBytes, unsigned depth);

    // Every stream of `storage` and of the storages below it, each a member
    // named "<prefix> › <name>" (a storage's name joins the path) and read
    // with stream().
    void storage(GsfInfile* storage, const std::string& prefix, unsigned level = 0);

    // The stream `stream`, a child of `parent`, as the member `name`: read by
    // content at the walk's depth + 1 (so a stream holding a zip, a PDF or
    // another compound file is read as such, and any other stream as raw
    // bytes), then the text its records or properties hold, by the stream's
    // name `streamName` (property sets, Excel's shared strings, Word's pieces,
    // PowerPoint's text atoms). A stream that cannot be read whole, or whose
    // records are damaged or encrypted, is reported incomplete.
    void stream(GsfInfile* parent, GsfInput* stream, const std::string& name, const std::string& streamName);

    // The bytes of `stream` scanned as they stand, with no member of their own.
    void scanStream(GsfInput* stream, const std::string& reportedName);

    // Hands decoded text to the sink; reports `name` incomplete when the text
    // was cut by the budget.
    void finish(DecodedText& text);

    // False once a stop was requested or the budget is spent.
    bool goOn();
    // Something of the compound file could not be read, or the budget ran out.
    bool incomplete() const { return FIncomplete; }
    void markIncomplete() { FIncomplete = true; }

    ReadContext& context() { return FContext; }
    DecodeBudget& budget() { return FBudget; }
    GsfByteInput& input() { return FInput; }
    unsigned depth() const { return FDepth; }

private:
    void recordText(GsfInfile* parent, GsfInput* stream, const std::string& name, const std::string& streamName);

    ReadContext& FContext;
    GsfByteInput& FInput;
    DecodeBudget FBudget;
    unsigned FDepth;
    bool FIncomplete = false;
};

// True when `storage` holds an Outlook message's properties
// (__properties_version1.0).
bool IsOutlookMessage(GsfInfile* storage);
