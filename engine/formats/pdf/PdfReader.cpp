#include "formats/pdf/PdfReader.h"

#include "formats/pdf/PdfDecodeBudget.h"
#include "formats/pdf/PdfInteractiveText.h"
#include "formats/pdf/PdfPageDrawing.h"
#include "formats/pdf/PdfStreamSource.h"
#include "formats/pdf/PdfText.h"
#include "io/PrefixedSource.h"

#include <poppler/Error.h>
#include <poppler/FileSpec.h>
#include <poppler/GlobalParams.h>
#include <poppler/Object.h>
#include <poppler/PDFDoc.h>
#include <poppler/Page.h>
#include <poppler/Stream.h>
#include <poppler/XRef.h>

#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

constexpr std::size_t kHeaderWindow = 1024;
constexpr std::size_t kReadBlock = std::size_t{64} << 10;

// Poppler reports every oddity of a document on standard error; a damaged
// PDF is the sink's business (reportIncomplete), not the terminal's. Quiet
// without a callback, it does not even format the message.
void InitPoppler() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!globalParams) globalParams = std::make_unique<GlobalParams>();
        setErrorCallback(nullptr);
        globalParams->setErrQuiet(true);
    });
}

void ScanBytes(ContentSink& sink, std::string_view bytes) {
    if (bytes.empty()) return;
    MemorySource text(bytes);
    sink.scanText(text);
}

// Appends `source` to `bytes` until it ends or `bytes` holds more than
// `limit`; returns true when it ended within the limit. Grows with what
// arrives: a block set aside (and zeroed) ahead of the data would cost a
// small PDF more than reading it.
bool ReadWhole(ByteSource& source, std::vector<char>& bytes, std::size_t limit) {
    std::uint8_t block[kReadBlock];
    for (;;) {
        if (bytes.size() > limit) return false;
        const std::size_t got = source.read(block, sizeof block);
        if (got == 0) return true;
        bytes.insert(bytes.end(), block, block + got);
    }
}

bool AbortWhenStopped(void* sink) {
    try {
        return static_cast<ContentSink*>(sink)->stopRequested();
    } catch (...) {
        return true;  // nothing may unwind through Poppler's frames
    }
}

class DocumentReader {
public:
    DocumentReader(const std::string& displayName, PDFDoc& document, ReadContext& context,
                   unsigned depth, std::uint64_t packedBytes)
        : FName(displayName), FDocument(document), FContext(context), FSink(context.sink),
          FDepth(depth), FBudget(context, packedBytes) {}

    void read() {
        readPages();
        if (!goOn()) return finish();
        readInformation();
        if (!goOn()) return finish();
        ScanBytes(FSink, InteractiveText(FDocument, [this](unsigned number, const std::string& text) {
                      FSink.beginPage(number);
                      ScanBytes(FSink, text);
                      FSink.endPage();
                  }));
        if (!goOn()) return finish();
        readEmbeddedFiles();
        finish();
    }

private:
    bool goOn() const { return !FSink.stopRequested() && !FBudget.spent(); }

    void finish() {
        if ((FBudget.spent() || FPartly) && !FSink.stopRequested()) FSink.reportIncomplete(FName);
    }

    // Each page is drawn within its allowance: one that costs too much is
    // cut where it reached it, keeps what it drew before, and names the
    // document; the next page is read while the document's budget lasts.
    void readPages() {
        const int pages = FDocument.getNumPages();
        for (int number = 1; number <= pages && goOn(); ++number) {
            const PdfPageAllowance allowance = FBudget.pageAllowance();
            if (FBudget.spent()) break;
            const PdfDrawnPage page = DrawPageText(FDocument, number, allowance, AbortWhenStopped, &FSink);
            FBudget.spendPage(page);
            if (page.cut) FPartly = true;
            if (page.text.empty()) continue;
            FSink.beginPage(static_cast<unsigned>(number));
            ScanBytes(FSink, page.text);
            FSink.endPage();
        }
    }

    // The values of the information dictionary, then the XMP metadata,
    // streamed: a metadata stream may be as large as any.
    void readInformation() {
        const Object info = FDocument.getDocInfo();
        std::string values;
        if (info.isDict()) {
            for (int i = 0; i < info.dictGetLength(); ++i) {
                const Object value = info.dictGetVal(i);
                if (!value.isString()) continue;
                AppendTextString(*value.getString(), values);
                values += '\n';
            }
        }
        ScanBytes(FSink, values);
        const Object catalog = FDocument.getXRef()->getCatalog();
        if (!catalog.isDict()) return;
        const Object metadata = catalog.dictLookup("Metadata");
        if (!metadata.isStream()) return;
        PdfStreamSource xmp(metadata.getStream(), FBudget);
        FSink.scanText(xmp);
    }

    // Files of the EmbeddedFiles name tree, then those of file attachment
    // annotations, each once.
    std::vector<std::unique_ptr<FileSpec>> embeddedFiles() {
        std::vector<std::unique_ptr<FileSpec>> files;
        Catalog* catalog = FDocument.getCatalog();
        const int named = catalog->numEmbeddedFiles();
        for (int i = 0; i < named; ++i) files.push_back(catalog->embeddedFile(i));
        std::set<Ref> seen;
        XRef* xref = FDocument.getXRef();
        const int pages = FDocument.getNumPages();
        for (int number = 1; number <= pages; ++number) {
            Page* page = FDocument.getPage(number);
            if (!page) continue;
            const Object annotations = page->getAnnotsObject(xref);
            if (!annotations.isArray()) continue;
            for (int i = 0; i < annotations.arrayGetLength(); ++i) {
                const Object& reference = annotations.arrayGetNF(i);
                if (reference.isRef() && !seen.insert(reference.getRef()).second) continue;
                const Object annotation = annotations.arrayGet(i);
                if (!annotation.isDict() || !annotation.dictLookup("Subtype").isName("FileAttachment")) {
                    continue;
                }
                const Object attached = annotation.dictLookup("FS");
                files.push_back(std::make_unique<FileSpec>(&attached));
            }
        }
        return files;
    }

    void readEmbeddedFiles() {
        std::size_t number = 0;
        for (const std::unique_ptr<FileSpec>& file : embeddedFiles()) {
            if (!goOn()) return;
            ++number;
            if (!file || !file->isOk()) continue;
            EmbFile* embedded = file->getEmbeddedFile();
            if (!embedded || !embedded->isOk()) continue;
            std::string name;
            if (const GooString* fileName = file->getFileName()) AppendTextString(*fileName, name);
            if (name.empty()) name = "embedded file " + std::to_string(number);
            const std::string memberName = FName + " › " + name;
            PdfStreamSource data(embedded->stream(), FBudget);
            PeekableSource member(data);
            FSink.beginMember(memberName);
            FContext.readNested(memberName, member, FDepth + 1);
            if (!data.complete()) FSink.reportIncomplete(memberName);
            FSink.endMember();
        }
    }

    const std::string& FName;
    PDFDoc& FDocument;
    ReadContext& FContext;
    ContentSink& FSink;
    unsigned FDepth;
    PdfDecodeBudget FBudget;
    bool FPartly = false;  // a page was cut short
};

}  // namespace

bool LooksLikePdf(std::string_view head) {
    return head.substr(0, kHeaderWindow).find("%PDF-") != std::string_view::npos;
}

void ReadPdf(const std::string& displayName, PeekableSource& source, ReadContext& context,
             unsigned depth) {
    ReadPdfWithSizeLimit(displayName, source, context, depth, kMaxPdfBytes);
}

void ReadPdfWithSizeLimit(const std::string& displayName, PeekableSource& source,
                          ReadContext& context, unsigned depth, std::size_t maxBytes) {
    InitPoppler();
    ContentSink& sink = context.sink;
    std::vector<char> bytes;
    const bool whole = ReadWhole(source, bytes, maxBytes);
    if (depth == 0) context.fileBytesRead += bytes.size();
    if (!whole) {
        PrefixedSource rest({bytes.data(), bytes.size()}, source);
        sink.scanText(rest);
        sink.reportIncomplete(displayName);
        return;
    }
    // The document reads the bytes in place; it is gone before they are.
    PDFDoc document(new MemStream(bytes.data(), 0, static_cast<Goffset>(bytes.size()), Object(objNull)));
    if (!document.isOk()) {
        ScanBytes(sink, {bytes.data(), bytes.size()});
        if (!context.tentative) sink.reportIncomplete(displayName);
        return;
    }
    DocumentReader(displayName, document, context, depth, bytes.size()).read();
}
