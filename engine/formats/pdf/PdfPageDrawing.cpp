#include "formats/pdf/PdfPageDrawing.h"

#include "formats/pdf/PdfText.h"

#include <poppler/Annot.h>
#include <poppler/Array.h>
#include <poppler/Gfx.h>
#include <poppler/GfxState.h>
#include <poppler/Object.h>
#include <poppler/OptionalContent.h>
#include <poppler/PDFDoc.h>
#include <poppler/Page.h>
#include <poppler/Stream.h>
#include <poppler/TextOutputDev.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Poppler's own bound on forms drawn inside forms.
constexpr int kMaxFormDepth = 100;

// What the drawing of one page has cost so far. Once the decoding allowance
// is used up every stream the page reads ends; the operations the content
// parser had already read ahead are still drawn, within the draws allowed.
class PageMeter {
public:
    explicit PageMeter(const PdfPageAllowance& allowance) : FAllowance(allowance) {}

    bool cut() const { return FDecodeCut || FDrawsCut; }
    bool drawsUsedUp() const { return FDrawsCut; }
    void setCut() { FDecodeCut = true; }
    std::uint64_t decoded() const { return FDecoded; }
    std::uint64_t draws() const { return FDraws; }
    std::uint64_t decodeRoom() const { return FDecodeCut ? 0 : FAllowance.decodeBytes - FDecoded; }

    // True when one more byte may be decoded from `stream`: the allowance
    // has room, or the stream ends anyway (so a page that uses its allowance
    // exactly is not cut).
    bool mayDecodeFrom(Stream& stream) {
        if (FDecodeCut) return false;
        if (FDecoded < FAllowance.decodeBytes) return true;
        if (stream.lookChar() != EOF) FDecodeCut = true;
        return false;
    }
    void decoded(std::uint64_t bytes) {
        FDecoded += bytes;
        if (FDecoded > FAllowance.decodeBytes) FDecodeCut = true;
    }
    // Counts one draw; false (and the page cut) when none is left.
    bool draw() {
        if (FDrawsCut) return false;
        if (FDraws >= FAllowance.draws) {
            FDrawsCut = true;
            return false;
        }
        ++FDraws;
        return true;
    }

    // The content's last bytes, to tell when Poppler is about to pass over
    // an inline image's data (MeteredTextDevice::needNonText): from its
    // "ID" and the one blank after it until the device is asked, or until
    // the "EI" after the data passes (an image Poppler passed over unasked,
    // as in hidden optional content).
    void consumed(int c) {
        FRecent = (FRecent << 8 | static_cast<unsigned>(c & 0xFF)) & 0xFFFFFF;
        const unsigned last = FRecent & 0xFF;
        if ((FRecent >> 8) == ('I' << 8 | 'D') &&
            (last == ' ' || last == '\n' || last == '\r' || last == '\t' || last == '\f' || last == 0)) {
            FInlineImage = true;
        } else if ((FRecent & 0xFFFF) == ('E' << 8 | 'I')) {
            FInlineImage = false;
        }
    }
    bool takeInlineImageStart() { return std::exchange(FInlineImage, false); }

private:
    PdfPageAllowance FAllowance;
    std::uint64_t FDecoded = 0;
    std::uint64_t FDraws = 0;
    unsigned FRecent = 0;
    bool FInlineImage = false;
    bool FDecodeCut = false;
    bool FDrawsCut = false;
};

// A content stream as the drawing reads it: each byte paid for, the end of
// the allowance an end of stream. Holds a reference to the stream it reads
// (Poppler's FilterStream is not exported; this forwards as it would.)
class MeteredStream : public Stream {
public:
    MeteredStream(Object stream, PageMeter& meter) : FHeld(std::move(stream)), FMeter(meter) {}

    StreamKind getKind() const override { return strWeird; }
    void reset() override { inner().reset(); }
    void close() override { inner().close(); }
    int getChar() override {
        if (!FMeter.mayDecodeFrom(inner())) return EOF;
        const int c = inner().getChar();
        if (c != EOF) {
            FMeter.decoded(1);
            FMeter.consumed(c);
        }
        return c;
    }
    int lookChar() override { return FMeter.cut() ? EOF : inner().lookChar(); }
    int getUnfilteredChar() override { return inner().getUnfilteredChar(); }
    void unfilteredReset() override { inner().unfilteredReset(); }
    Goffset getPos() override { return inner().getPos(); }
    void setPos(Goffset pos, int dir) override { inner().setPos(pos, dir); }
    bool isBinary(bool last) const override { return FHeld.getStream()->isBinary(last); }
    BaseStream* getBaseStream() override { return inner().getBaseStream(); }
    Stream* getUndecodedStream() override { return inner().getUndecodedStream(); }
    Dict* getDict() override { return inner().getDict(); }
    Object* getDictObject() override { return inner().getDictObject(); }
    Stream* getNextStream() const override { return FHeld.getStream(); }

private:
    Stream& inner() { return *FHeld.getStream(); }

    Object FHeld;
    PageMeter& FMeter;
};

// `content` (a stream or an array of streams, as a page's contents) with each
// stream metered.
Object Metered(const Object& content, PageMeter& meter, XRef* xref) {
    if (content.isStream()) return Object(static_cast<Stream*>(new MeteredStream(content.copy(), meter)));
    if (!content.isArray()) return content.copy();
    auto* streams = new Array(xref);
    Object array(streams);
    for (int i = 0; i < content.arrayGetLength(); ++i) {
        Object element = content.arrayGet(i);
        if (element.isStream()) {
            streams->add(Object(static_cast<Stream*>(new MeteredStream(std::move(element), meter))));
        } else {
            streams->add(std::move(element));  // Poppler refuses to draw such contents
        }
    }
    return array;
}

// Reads and drops `stream`'s decoded bytes within the page's room; true when
// it ended within it.
bool Drain(Stream& stream, PageMeter& meter) {
    stream.reset();
    unsigned char buffer[16384];
    for (;;) {
        const std::uint64_t room = meter.decodeRoom();
        if (room == 0) {
            const bool ended = stream.lookChar() == EOF;
            if (!ended) meter.setCut();
            return ended;
        }
        const int want = static_cast<int>(std::min<std::uint64_t>(sizeof buffer, room));
        const int got = stream.doGetChars(want, buffer);
        if (got <= 0) return true;
        meter.decoded(static_cast<std::uint64_t>(got));
    }
}

// The text device, with forms drawn here (so that each is read through a
// metered stream), glyphs counted and inline images read within the page's
// allowance.
class MeteredTextDevice : public TextOutputDev {
public:
    MeteredTextDevice(PDFDoc& document, PageMeter& meter)
        : TextOutputDev(nullptr, false, 0, false, false), FDocument(document), FMeter(meter) {}

    void setGfx(Gfx* gfx) { FGfx = gfx; }

    // Poppler reads the data of an inline image to pass over it, decoding it
    // all, unless the device wants images: the device wants exactly that
    // one, right after the content's "ID", so that its data is read in
    // skipInline(), within the allowance. Otherwise it wants no images, no
    // patterns and no shadings, as the text device.
    bool needNonText() override { return FMeter.takeInlineImageStart(); }

    bool useDrawForm() override { return true; }
    void drawForm(Ref id) override {
        if (!FGfx || FDepth >= kMaxFormDepth || FMeter.cut() || !FMeter.draw()) return;
        Object form = FDocument.getXRef()->fetch(id);
        if (!form.isStream()) return;
        Dict* dict = form.streamGetDict();
        // As Poppler's own form drawing: hidden optional content is left
        // out, a form without a bounding box or with a bad matrix is not drawn.
        const Object optional = dict->lookupNF("OC").copy();
        if (OCGs* config = FDocument.getOptContentConfig(); config && !config->optContentIsVisible(&optional)) {
            return;
        }
        double box[4];
        const Object boxObject = dict->lookup("BBox");
        if (!numbers(boxObject, box, 4)) return;
        double matrix[6] = {1, 0, 0, 1, 0, 0};
        const Object matrixObject = dict->lookup("Matrix");
        if (matrixObject.isArray() && !numbers(matrixObject, matrix, 6)) return;
        Object resources = dict->lookup("Resources");
        Object metered(static_cast<Stream*>(new MeteredStream(form.copy(), FMeter)));
        ++FDepth;
        FGfx->drawForm(&metered, resources.isDict() ? resources.getDict() : nullptr, matrix, box);
        --FDepth;
    }

    void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX,
                  double originY, CharCode c, int nBytes, const Unicode* u, int uLen) override {
        if (FMeter.draw()) TextOutputDev::drawChar(state, x, y, dx, dy, originX, originY, c, nBytes, u, uLen);
    }

    // Poppler passes over an inline image by reading its decoded data; the
    // text device draws nothing of it, so reading is all it costs.
    void drawImage(GfxState*, Object*, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                   bool, const int*, bool inlineImg) override {
        if (inlineImg && colorMap) skipInline(*str, colorMap->getNumPixelComps() * colorMap->getBits(), width, height);
    }
    void drawImageMask(GfxState*, Object*, Stream* str, int width, int height, bool, bool, bool inlineImg) override {
        if (inlineImg) skipInline(*str, 1, width, height);
    }

private:
    static bool numbers(const Object& array, double* out, int count) {
        if (!array.isArray() || array.arrayGetLength() < count) return false;
        for (int i = 0; i < count; ++i) {
            const Object item = array.arrayGet(i);
            if (!item.isNum()) return false;
            out[i] = item.getNum();
        }
        return true;
    }

    void skipInline(Stream& str, int bitsPerPixel, int width, int height) {
        if (!FMeter.draw() || width <= 0 || height <= 0 || bitsPerPixel <= 0) return;
        const std::uint64_t row = (std::uint64_t(width) * std::uint64_t(bitsPerPixel) + 7) / 8;
        std::uint64_t left = row * std::uint64_t(height);
        str.reset();
        unsigned char buffer[16384];
        while (left > 0) {
            const std::uint64_t room = FMeter.decodeRoom();
            if (room == 0) {
                if (str.lookChar() != EOF) FMeter.setCut();
                break;
            }
            const int want = static_cast<int>(std::min<std::uint64_t>({sizeof buffer, room, left}));
            const int got = str.doGetChars(want, buffer);
            if (got <= 0) break;
            FMeter.decoded(static_cast<std::uint64_t>(got));
            left -= static_cast<std::uint64_t>(got);
        }
        str.close();
    }

    PDFDoc& FDocument;
    PageMeter& FMeter;
    Gfx* FGfx = nullptr;
    int FDepth = 0;
};

// Draws `annotation` as Poppler would, its appearance stream read through
// a metered stream. A widget (whose appearance Poppler may make anew from
// its value) and an annotation without an appearance are drawn by Poppler
// itself: what it makes is small and in memory, and an appearance it draws
// as it stands is decoded here first to be paid for, then again as drawn.
void DrawAnnotation(Annot& annotation, Page& page, Gfx& gfx, PageMeter& meter, PDFDoc& document) {
    Object appearance = annotation.getAppearance();
    if (annotation.getType() == Annot::typeWidget || !appearance.isStream()) {
        const std::uint64_t before = meter.decoded();
        if (appearance.isStream() && !Drain(*appearance.getStream(), meter)) return;
        const std::uint64_t size = meter.decoded() - before;
        if (size > meter.decodeRoom()) {
            meter.setCut();
            return;
        }
        meter.decoded(size);
        annotation.draw(&gfx, false);
        return;
    }
    // Poppler's visibility test for the screen (Annot::isVisible).
    const unsigned flags = annotation.getFlags();
    if ((flags & Annot::flagHidden) || (flags & Annot::flagNoView)) return;
    if (OCGs* config = document.getOptContentConfig()) {
        const Object optional = annotation.getAnnotObj().dictLookupNF("OC").copy();
        if (!config->optContentIsVisible(&optional)) return;
    }
    const int rotation = (flags & Annot::flagNoRotate) ? (360 - page.getRotate()) % 360 : 0;
    const PDFRectangle& box = annotation.getRect();
    Object metered = Metered(appearance, meter, document.getXRef());
    gfx.drawAnnot(&metered, annotation.getType() == Annot::typeLink ? annotation.getBorder() : nullptr,
                  annotation.getColor(), box.x1, box.y1, box.x2, box.y2, rotation);
}

struct StopCheck {
    PageMeter& meter;
    bool (*stop)(void*);
    void* stopData;
};

bool StopOrCut(void* data) {
    auto* check = static_cast<StopCheck*>(data);
    return check->meter.drawsUsedUp() || (check->stop && check->stop(check->stopData));
}

}  // namespace

PdfDrawnPage DrawPageText(PDFDoc& document, int number, const PdfPageAllowance& allowance,
                          bool (*stop)(void* data), void* stopData) {
    PdfDrawnPage drawn;
    Page* page = document.getPage(number);
    if (!page) return drawn;
    PageMeter meter(allowance);
    MeteredTextDevice device(document, meter);
    if (!device.isOk()) return drawn;
    StopCheck check{meter, stop, stopData};
    {
        // As Page::displaySlice at 72 dpi, not rotated, cropped: the Gfx
        // starts the device's page and ends it when it goes.
        std::unique_ptr<Gfx> gfx(page->createGfx(&device, 72, 72, 0, false, true, -1, -1, -1, -1, false,
                                                 StopOrCut, &check, document.getXRef()));
        device.setGfx(gfx.get());
        Object contents = page->getContents();
        if (!contents.isNull()) {
            Object metered = Metered(contents, meter, document.getXRef());
            gfx->saveState();
            gfx->display(&metered);
            gfx->restoreState();
        }
        if (Annots* annotations = page->getAnnots()) {
            for (Annot* annotation : annotations->getAnnots()) {
                if (meter.cut() || StopOrCut(&check) || !meter.draw()) break;
                DrawAnnotation(*annotation, *page, *gfx, meter, document);
            }
        }
        device.setGfx(nullptr);
    }
    drawn.text = LaidOutText(device);
    drawn.decodedBytes = meter.decoded();
    drawn.draws = meter.draws();
    drawn.cut = meter.cut();
    return drawn;
}
