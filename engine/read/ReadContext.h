#pragma once

#include "io/ByteSource.h"
#include "read/ContentSink.h"
#include "read/RawContent.h"

#include <cstdint>
#include <string>

// What reading one chosen file may cost at most, and what it has cost so
// far: hostile containers (bombs, deep nesting) end at these limits, and
// the container is then reported incomplete.
struct ContentLimits {
    unsigned maxDepth = 16;  // a container inside a container inside ...
    // One container may decode this much whatever its size ...
    std::uint64_t containerFloorBytes = std::uint64_t{64} << 20;
    // ... and beyond that this many bytes per packed byte pulled so far.
    std::uint64_t containerRatio = 200;
    // Everything decoded from one chosen file together: at least this much,
    // or this many bytes per byte pulled from the chosen file, if more.
    std::uint64_t fileFloorBytes = std::uint64_t{4} << 30;
    std::uint64_t fileRatio = 64;
    // A 7z archive is copied to a temporary file first, at most this much.
    std::uint64_t maxSpoolBytes = std::uint64_t{4} << 30;
    // Bytes kept from the start of a container until its first member
    // decodes, so that content that only looks like one is read raw.
    std::size_t replayBytes = std::size_t{16} << 20;
    // Markup-free text kept from one XML part of a document.
    std::size_t maxXmlTextBytes = std::size_t{256} << 20;
    // Drawing one PDF page for its text may decode 1/pdfPageShare of what
    // the PDF may decode, and draw (glyphs, forms, annotations, inline
    // images) pdfPageDraws times; all pages together pdfDocumentDraws times.
    std::uint64_t pdfPageShare = 4;
    std::uint64_t pdfPageDraws = std::uint64_t{1} << 20;
    std::uint64_t pdfDocumentDraws = std::uint64_t{1} << 26;
    // A PDF is read in a process of its own, which may take this much
    // address space, and this many seconds of CPU time or of waiting for it.
    std::uint64_t pdfProcessMemoryBytes = std::uint64_t{4} << 30;
    std::uint64_t pdfProcessSeconds = 300;
};

struct ReadContext;

// A member of a container being read, with everything found inside it: it
// may decode the container's floor (ContentLimits), and beyond that the
// container's ratio per packed byte the container pulled so far. Reaching
// that ends the member, not its container; the members around it keep their
// own limits, and so does the chosen file.
struct MemberFrame {
    // The container's packed bytes pulled so far; null for a member without
    // a limit of its own (a compressed stream whose content is an archive,
    // whose members have theirs).
    const std::uint64_t* containerPacked;
    std::uint64_t decodedAtStart;          // ReadContext::decodedBytes when the member began
    const MemberFrame* outer;              // the member holding this member's container, or null
};

// Reads `source`, the content of `displayName`, `depth` levels below the
// chosen file.
using NestedReader = void (*)(const std::string& displayName, PeekableSource& source,
                              ReadContext& context, unsigned depth);

// The state of reading one chosen file, passed down to nested readers.
struct ReadContext {
    ContentSink& sink;
    ContentLimits limits;
    bool lookInside = true;  // false: every file is raw bytes only
    // What content found inside a format (a member, an attachment, an
    // embedded file) is read with. The dispatcher installs itself here, so
    // a format never names it; a format read on its own reads it raw.
    NestedReader nestedReader = ReadNestedRaw;

    // What reading the chosen file has cost so far.
    std::uint64_t decodedBytes = 0;   // member bytes decoded, at every level
    std::uint64_t fileBytesRead = 0;  // bytes pulled from the chosen file by a container
    bool budgetSpent = false;         // the file's limit was reached: every container ends
    const MemberFrame* member = nullptr;  // the innermost member being read, null outside any
    // The content a compressed stream decodes into while it is read, and the
    // stream's packed bytes pulled so far: an archive read straight from it
    // measures its members' limits by those (a tar.gz's by the gzip's bytes).
    const ByteSource* decompressed = nullptr;
    const std::uint64_t* decompressedFromPacked = nullptr;

    // True while a format told only by a lenient signature reads: content
    // that does not load as that format is taken for what it is, plain
    // bytes, and read raw without being named incomplete.
    bool tentative = false;

    // The media type a container declared for the content read next (an
    // HTTP Content-Type), lower-cased, without parameters; empty when none.
    // The dispatcher reads content that no signature tells as the format of
    // that type, if it has one, and clears it before reading on.
    std::string declaredType{};

    // Reads `source`, found inside a format under `displayName`, `depth`
    // levels below the chosen file, through nestedReader.
    void readNested(const std::string& displayName, PeekableSource& source, unsigned depth) {
        nestedReader(displayName, source, *this, depth);
    }
    // The same with `through` in place of the sink, for all that is read
    // inside (a reader's filter of what it passes on); what reading costs
    // is this context's.
    void readNestedThrough(ContentSink& through, const std::string& displayName, PeekableSource& source,
                           unsigned depth) {
        ReadContext inner{through,        limits, lookInside, nestedReader, decodedBytes, fileBytesRead,
                          budgetSpent,    member, decompressed, decompressedFromPacked, tentative, declaredType};
        struct CostsBack {
            ReadContext& outer;
            const ReadContext& inner;
            ~CostsBack() {
                outer.decodedBytes = inner.decodedBytes;
                outer.fileBytesRead = inner.fileBytesRead;
                outer.budgetSpent = inner.budgetSpent;
            }
        } costsBack{*this, inner};
        nestedReader(displayName, source, inner, depth);
    }
    // The same for content whose container declared its media type.
    void readNestedDeclared(const std::string& displayName, PeekableSource& source, unsigned depth,
                            const std::string& mediaType) {
        declaredType = mediaType;
        nestedReader(displayName, source, *this, depth);
        declaredType.clear();
    }
};
