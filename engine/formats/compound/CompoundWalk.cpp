#include "formats/compound/CompoundWalk.h"

#include "formats/compound/CompoundStreamSource.h"
#include "formats/compound/DecodedText.h"
#include "formats/compound/GsfByteInput.h"
#include "formats/compound/GsfRef.h"
#include "formats/compound/PropertySetText.h"
#include "formats/compound/RecordText.h"
#include "read/ContentSink.h"
#include "read/ReadContext.h"

#include <memory>
#include <vector>

const std::string kMemberSeparator = " \xE2\x80\xBA ";

namespace {

// Storages within storages: real files nest a few levels (an embedded
// object's pool); libgsf has already refused cycles.
constexpr unsigned kMaxStorageLevels = 64;
// A property set is decoded in memory; real ones hold some KiB.
constexpr std::uint64_t kMaxPropertySetBytes = std::uint64_t{16} << 20;

bool IsStorage(GsfInput* child) {
    return GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0;
}

}  // namespace

bool IsOutlookMessage(GsfInfile* storage) {
    GsfRef<GsfInput> properties(gsf_infile_child_by_name(storage, "__properties_version1.0"));
    return static_cast<bool>(properties);
}

CompoundWalk::CompoundWalk(ReadContext& context, GsfByteInput& input, std::uint64_t packedBytes, unsigned depth)
    : FContext(context), FInput(input), FBudget(context, packedBytes), FDepth(depth) {}

bool CompoundWalk::goOn() {
    if (FContext.sink.stopRequested()) return false;
    if (FBudget.spent() || FContext.budgetSpent) {
        FIncomplete = true;
        return false;
    }
    return true;
}

void CompoundWalk::storage(GsfInfile* storage, const std::string& prefix, unsigned level) {
    if (level >= kMaxStorageLevels) {
        FIncomplete = true;
        return;
    }
    const int children = gsf_infile_num_children(storage);
    for (int i = 0; i < children && goOn(); ++i) {
        const char* childName = gsf_infile_name_by_index(storage, i);
        const std::string streamName = childName ? childName : "?";
        const std::string name = prefix + kMemberSeparator + streamName;
        GsfRef<GsfInput> child(gsf_infile_child_by_index(storage, i));
        FInput.rethrowPending();
        if (!child) {
            FContext.sink.reportIncomplete(name);
            FIncomplete = true;
            continue;
        }
        if (IsStorage(child.get())) {
            this->storage(GSF_INFILE(child.get()), name, level + 1);
        } else {
            stream(storage, child.get(), name, streamName);
        }
    }
}

void CompoundWalk::stream(GsfInfile* parent, GsfInput* stream, const std::string& name,
                          const std::string& streamName) {
    ContentSink& sink = FContext.sink;
    sink.beginMember(name);
    CompoundStreamSource data(stream, FInput, FBudget);
    {
        PeekableSource member(data);
        FContext.readNested(name, member, FDepth + 1);
    }
    if (data.damaged()) sink.reportIncomplete(name);
    if (data.cut()) FIncomplete = true;
    if (data.complete() && goOn()) recordText(parent, stream, name, streamName);
    sink.endMember();
}

void CompoundWalk::scanStream(GsfInput* stream, const std::string& reportedName) {
    CompoundStreamSource data(stream, FInput, FBudget);
    FContext.sink.scanText(data);
    if (data.damaged()) FContext.sink.reportIncomplete(reportedName);
    if (data.cut()) FIncomplete = true;
}

void CompoundWalk::finish(DecodedText& text) {
    text.flush();
    if (text.cut()) FIncomplete = true;
}

void CompoundWalk::recordText(GsfInfile* parent, GsfInput* stream, const std::string& name,
                              const std::string& streamName) {
    CompoundStreamSource bytes(stream, FInput, FBudget);
    const std::uint64_t size = bytes.size();
    DecodedText text(FContext.sink, FBudget);
    bool whole = true;
    if (!streamName.empty() && streamName.front() == '\x05') {
        if (size > kMaxPropertySetBytes) return;
        std::string all(static_cast<std::size_t>(size), '\0');
        std::size_t done = 0;
        while (done < all.size()) {
            const std::size_t got =
                bytes.readAt(done, reinterpret_cast<std::uint8_t*>(all.data()) + done, all.size() - done);
            if (got == 0) break;
            done += got;
        }
        whole = done == all.size() && ReadPropertySetText(all, text);
    } else if (streamName == "Workbook" || streamName == "Book") {
        whole = ReadExcelSharedStrings(bytes, size, text);
    } else if (streamName == "WordDocument") {
        GsfRef<GsfInput> table0(gsf_infile_child_by_name(parent, "0Table"));
        GsfRef<GsfInput> table1(gsf_infile_child_by_name(parent, "1Table"));
        FInput.rethrowPending();
        std::unique_ptr<CompoundStreamSource> source0, source1;
        if (table0) source0 = std::make_unique<CompoundStreamSource>(table0.get(), FInput, FBudget);
        if (table1) source1 = std::make_unique<CompoundStreamSource>(table1.get(), FInput, FBudget);
        whole = ReadWordText(bytes, size, source0.get(), source0 ? source0->size() : 0, source1.get(),
                             source1 ? source1->size() : 0, text);
    } else if (streamName == "PowerPoint Document") {
        whole = ReadPowerPointText(bytes, size, text);
    } else {
        return;
    }
    finish(text);
    if (!whole) FContext.sink.reportIncomplete(name);
}
