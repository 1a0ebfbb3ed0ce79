#include "formats/pdf/PdfPageDrawing.h"

#include "formats/pdf/PdfText.h"

#include <poppler/Annot.h>
#include <poppler/Array.h>
#include <poppler/Catalog.h>
#include <poppler/Form.h>
#include <poppler/Gfx.h>
#include <poppler/GfxState.h>
#include <poppler/Object.h>
#include <poppler/OptionalContent.h>
#include <poppler/PDFDoc.h>
#include <poppler/Page.h>
#include <poppler/Stream.h>
#include <poppler/TextOutputDev.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <memory>
#include <utility>

namespace {

// Poppler's own bound on forms drawn inside forms.
constexpr int kMaxFormDepth = 100;

// The bookkeeping done for every byte of a content (metering, watching for
// inline images) holds nothing for a fuzzer's coverage to tell apart, and
// instrumented it would cost more than Poppler's parsing of that byte.
#if defined(__clang__)
#define VANTREL_PER_BYTE __attribute__((no_sanitize("coverage")))
#else
#define VANTREL_PER_BYTE
#endif

// PDF's whitespace and delimiters end tokens; any other byte is part of one.
bool IsRegular(char c) {
    switch (c) {
    case ' ': case '\n': case '\r': case '\t': case '\f': case '\0':
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
        return false;
    default:
        return true;
    }
}

// The dictionary of the inline image met last in a content, from its bytes
// as Poppler's parser reads them ("BI", the dictionary, "ID"), for what
// passing over the image's data costs Poppler: it reads as many decoded
// bytes as the dictionary declares, whatever the data holds.
class InlineImageWatch {
public:
    VANTREL_PER_BYTE void consumed(char c) {
        if (FInDictionary) {
            if (FDictionary.size() < kMaxDictionaryBytes) {
                FDictionary += c;
            } else {
                FOverflow = true;
            }
        }
        if (c == 'I' && FPrevious == 'B' && !IsRegular(FBeforePrevious) && FBeforePrevious != '/') {
            FInDictionary = true;
            FDictionary.clear();
            FOverflow = false;
        }
        FBeforePrevious = FPrevious;
        FPrevious = c;
    }

    // The last byte consumed is an 'I' that starts a token.
    bool idStarts() const { return FPrevious == 'I' && !IsRegular(FBeforePrevious) && FBeforePrevious != '/'; }

    // The decoded bytes the dictionary read since "BI" declares (a
    // dictionary too long to hold declares more than any allowance); 0
    // without one, as Poppler then draws no image. Ends the dictionary.
    std::uint64_t takeDeclaredBytes() {
        if (!std::exchange(FInDictionary, false)) return 0;
        if (FOverflow) return UINT64_MAX;
        std::int64_t width = 0, height = 0, bits = 0;
        bool mask = false;
        std::string_view colorSpace;
        std::string_view key;
        std::string_view text = FDictionary;
        while (!text.empty()) {
            bool array = false;
            const std::string_view token = nextToken(text, array);
            if (token.empty() && !array) continue;
            if (key.empty()) {
                if (token.starts_with('/') && !array) key = token.substr(1);
                continue;
            }
            if (key == "W" || key == "Width") width = integer(token);
            if (key == "H" || key == "Height") height = integer(token);
            if (key == "BPC" || key == "BitsPerComponent") bits = integer(token);
            if (key == "IM" || key == "ImageMask") mask = token == "true";
            if ((key == "CS" || key == "ColorSpace") && token.starts_with('/')) colorSpace = token.substr(1);
            key = {};
        }
        if (width <= 0 || height <= 0) return 0;
        const std::uint64_t components = mask ? 1 : componentsOf(colorSpace);
        const std::uint64_t bitsPerComponent = mask ? 1 : (bits >= 1 && bits <= 16 ? std::uint64_t(bits) : 16);
        const std::uint64_t row = (std::uint64_t(width) * components * bitsPerComponent + 7) / 8;
        if (row > UINT64_MAX / std::uint64_t(height)) return UINT64_MAX;
        return row * std::uint64_t(height);
    }

private:
    static constexpr std::size_t kMaxDictionaryBytes = 8192;

    // The next token of `text`, taken off it: a name with its '/', a number
    // or keyword, or for an array its first element when a token (`array`
    // set); strings, dictionaries and comments are passed over, given as
    // nothing.
    static std::string_view nextToken(std::string_view& text, bool& array) {
        while (!text.empty() && !IsRegular(text.front()) && std::string_view("/([<]%").find(text.front()) == std::string_view::npos) {
            text.remove_prefix(1);
        }
        if (text.empty()) return {};
        switch (text.front()) {
        case '[': {
            array = true;
            text.remove_prefix(1);
            bool nested = false;
            const std::string_view element = text.starts_with(']') ? std::string_view{} : nextToken(text, nested);
            // The rest of the array, arrays inside and all.
            for (int depth = 1; depth > 0 && !text.empty();) {
                if (text.front() == '(') {
                    skipString(text);
                    continue;
                }
                if (text.front() == '[') ++depth;
                if (text.front() == ']') --depth;
                text.remove_prefix(1);
            }
            return nested ? std::string_view{} : element;
        }
        case ']':
            text.remove_prefix(1);
            return {};
        case '(':
            skipString(text);
            return {};
        case '<': {
            const std::string_view end = text.starts_with("<<") ? ">>" : ">";
            const std::size_t at = text.find(end);
            text.remove_prefix(at == std::string_view::npos ? text.size() : at + end.size());
            return {};
        }
        case '%': {
            const std::size_t at = text.find_first_of("\r\n");
            text.remove_prefix(at == std::string_view::npos ? text.size() : at);
            return {};
        }
        default: {
            std::size_t at = 1;
            while (at < text.size() && IsRegular(text[at])) ++at;
            const std::string_view token = text.substr(0, at);
            text.remove_prefix(at);
            return token;
        }
        }
    }

    // Takes a literal string, balanced parentheses and escapes, off `text`.
    static void skipString(std::string_view& text) {
        int depth = 0;
        std::size_t at = 0;
        for (; at < text.size(); ++at) {
            if (text[at] == '\\') {
                ++at;
            } else if (text[at] == '(') {
                ++depth;
            } else if (text[at] == ')' && --depth == 0) {
                break;
            }
        }
        text.remove_prefix(std::min(at + 1, text.size()));
    }

    // A count: the digits of an integer or of a real's whole part (read as
    // Poppler would take it, at most INT32_MAX); -1 when none.
    static std::int64_t integer(std::string_view token) {
        if (token.starts_with('+')) token.remove_prefix(1);
        std::int64_t value = -1;
        for (const char c : token) {
            if (c < '0' || c > '9') break;
            value = std::min<std::int64_t>(std::max<std::int64_t>(value, 0) * 10 + (c - '0'), INT32_MAX);
        }
        return value;
    }

    // Components of a pixel in `name`'s color space; a space named by the
    // resources may have up to Poppler's 32.
    static std::uint64_t componentsOf(std::string_view name) {
        if (name.empty() || name == "G" || name == "DeviceGray" || name == "CalGray" || name == "I" ||
            name == "Indexed") {
            return 1;
        }
        if (name == "RGB" || name == "DeviceRGB" || name == "CalRGB" || name == "Lab") return 3;
        if (name == "CMYK" || name == "DeviceCMYK") return 4;
        return 32;
    }

    std::string FDictionary;
    bool FInDictionary = false;
    bool FOverflow = false;
    char FPrevious = ' ';
    char FBeforePrevious = ' ';
};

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
    // as in hidden optional content). The bytes from "BI" on are the
    // image's dictionary (InlineImageWatch).
    VANTREL_PER_BYTE void consumed(int c) {
        FRecent = (FRecent << 8 | static_cast<unsigned>(c & 0xFF)) & 0xFFFFFF;
        const unsigned last = FRecent & 0xFF;
        if ((FRecent >> 8) == ('I' << 8 | 'D') &&
            (last == ' ' || last == '\n' || last == '\r' || last == '\t' || last == '\f' || last == 0)) {
            FInlineImage = true;
        } else if ((FRecent & 0xFFFF) == ('E' << 8 | 'I')) {
            // Passed over unasked, Poppler read the data as far as the
            // dictionary says, whatever the data holds: that is paid.
            if (FInlineImage) decoded(FUnaskedImageBytes);
            FUnaskedImageBytes = 0;
            FInlineImage = false;
        }
        FImage.consumed(static_cast<char>(c));
    }
    bool takeInlineImageStart() {
        if (FInlineImage) FUnaskedImageBytes = 0;  // the device reads the data, paying as it goes
        return std::exchange(FInlineImage, false);
    }

    // The content's next byte is `next`, after the last one consumed.
    // Before Poppler reads past an inline image's "ID" (and then its data,
    // as far as the dictionary says, the device asked or not), the image
    // is a draw and the bytes it declares must fit the allowance; if not
    // the page is cut there, and its content ends before the "ID".
    void nextIs(int next) {
        if (next != 'D' || !FImage.idStarts()) return;
        const std::uint64_t declared = FImage.takeDeclaredBytes();
        if (declared > decodeRoom()) {
            setCut();
        } else if (draw()) {
            FUnaskedImageBytes = declared;
        }
    }

private:
    PdfPageAllowance FAllowance;
    std::uint64_t FDecoded = 0;
    std::uint64_t FDraws = 0;
    unsigned FRecent = 0;
    bool FInlineImage = false;
    InlineImageWatch FImage;
    std::uint64_t FUnaskedImageBytes = 0;  // the image met last declares, paid if Poppler passes over it
    bool FDecodeCut = false;
    bool FDrawsCut = false;
};

// A content stream as the drawing reads it: each byte paid for, the end of
// the allowance an end of stream. Decodes a block at a time within the
// allowance (the parser takes a byte at a time, and a call to the decoder
// for each costs more than the drawing), and ends once the page is cut.
// Holds a reference to the stream it reads (Poppler's FilterStream is not
// exported; this forwards as it would.)
class MeteredStream : public Stream {
public:
    MeteredStream(Object stream, PageMeter& meter)
        : FHeld(std::move(stream)), FInner(*FHeld.getStream()), FMeter(meter) {}

    StreamKind getKind() const override { return strWeird; }
    void reset() override {
        FBegin = FEnd = 0;
        FInner.reset();
    }
    void close() override { FInner.close(); }
    VANTREL_PER_BYTE int getChar() override {
        if (FBegin == FEnd && !refill()) return EOF;
        if (FMeter.cut()) return EOF;
        const int c = FBuffer[FBegin++];
        FMeter.consumed(c);
        if (c == 'I') FMeter.nextIs(lookChar());
        return c;
    }
    VANTREL_PER_BYTE int lookChar() override {
        if (FBegin == FEnd && !refill()) return EOF;
        return FMeter.cut() ? EOF : FBuffer[FBegin];
    }
    int getUnfilteredChar() override { return FInner.getUnfilteredChar(); }
    void unfilteredReset() override { FInner.unfilteredReset(); }
    Goffset getPos() override { return FInner.getPos() - (FEnd - FBegin); }
    void setPos(Goffset pos, int dir) override {
        FBegin = FEnd = 0;
        FInner.setPos(pos, dir);
    }
    bool isBinary(bool last) const override { return FInner.isBinary(last); }
    BaseStream* getBaseStream() override { return FInner.getBaseStream(); }
    Stream* getUndecodedStream() override { return FInner.getUndecodedStream(); }
    Dict* getDict() override { return FInner.getDict(); }
    Object* getDictObject() override { return FInner.getDictObject(); }
    Stream* getNextStream() const override { return &FInner; }

private:
    // Decodes the next block, as much as the allowance has room for; false
    // at the stream's end or the allowance's (a stream that ends exactly
    // there is not cut).
    bool refill() {
        if (FMeter.cut()) return false;
        const std::uint64_t room = FMeter.decodeRoom();
        if (room == 0) {
            if (FInner.lookChar() != EOF) FMeter.setCut();
            return false;
        }
        const int got = FInner.doGetChars(static_cast<int>(std::min<std::uint64_t>(sizeof FBuffer, room)), FBuffer);
        if (got <= 0) return false;
        FMeter.decoded(static_cast<std::uint64_t>(got));
        FBegin = 0;
        FEnd = got;
        return true;
    }

    Object FHeld;
    Stream& FInner;
    PageMeter& FMeter;
    unsigned char FBuffer[4096];
    int FBegin = 0;  // decoded bytes not read yet are FBuffer[FBegin, FEnd)
    int FEnd = 0;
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

    // The image was counted as a draw when its "ID" came (PageMeter::nextIs).
    void skipInline(Stream& str, int bitsPerPixel, int width, int height) {
        if (width <= 0 || height <= 0 || bitsPerPixel <= 0) return;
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

// Whether Poppler makes `annotation`'s appearance itself when it draws it:
// a widget of a form field without one, or of a form that asks for them
// anew (NeedAppearances); another annotation without one. Any other
// appearance stream is drawn as it stands, widgets' too.
bool PopplerMakesAppearance(Annot& annotation, const Object& appearance, PDFDoc& document) {
    if (annotation.getType() != Annot::typeWidget) return !appearance.isStream();
    Form* form = document.getCatalog()->getForm();
    if (!form || !form->findWidgetByRef(annotation.getRef())) return false;
    return appearance.isNull() || form->getNeedAppearances();
}

// Draws `annotation` as Poppler would, its appearance stream read through
// a metered stream. An appearance Poppler makes itself from the
// annotation's values is small and in memory; the one it replaces is
// decoded here first to be paid for, then drawn by Poppler.
void DrawAnnotation(Annot& annotation, Page& page, Gfx& gfx, PageMeter& meter, PDFDoc& document) {
    Object appearance = annotation.getAppearance();
    if (PopplerMakesAppearance(annotation, appearance, document)) {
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
    if (!appearance.isStream()) return;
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
