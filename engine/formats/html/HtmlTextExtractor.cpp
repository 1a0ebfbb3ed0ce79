#include "formats/html/HtmlTextExtractor.h"

#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>
#include <utility>

namespace {

using namespace std::string_view_literals;

// Elements whose text runs on with what surrounds it, as a browser lays it
// out (phrasing content). Every other element is set apart.
constexpr std::array kInlines = {
    "a"sv,     "abbr"sv,   "acronym"sv, "b"sv,    "bdi"sv,  "bdo"sv,    "big"sv,    "blink"sv,
    "cite"sv,  "code"sv,   "data"sv,    "del"sv,  "dfn"sv,  "em"sv,     "font"sv,   "i"sv,
    "ins"sv,   "kbd"sv,    "label"sv,   "mark"sv, "nobr"sv, "q"sv,      "rb"sv,     "rp"sv,
    "rt"sv,    "ruby"sv,   "s"sv,       "samp"sv, "small"sv, "span"sv,  "strike"sv, "strong"sv,
    "sub"sv,   "sup"sv,    "time"sv,    "tt"sv,   "u"sv,    "var"sv,    "wbr"sv,
};

// Attributes whose values are text a reader sees or addresses a link goes to.
constexpr std::array kTextAttributes = {
    "abbr"sv,  "action"sv, "alt"sv,   "aria-label"sv, "content"sv, "href"sv,
    "label"sv, "placeholder"sv, "summary"sv, "title"sv, "value"sv,
};

template <std::size_t N>
constexpr std::array<std::string_view, N> sorted(std::array<std::string_view, N> names) {
    std::sort(names.begin(), names.end());
    return names;
}
constexpr auto kSortedInlines = sorted(kInlines);
constexpr auto kSortedTextAttributes = sorted(kTextAttributes);

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::binary_search(names.begin(), names.end(), name);
}

constexpr std::size_t kMaxPendingInput = std::size_t{16} << 20;
constexpr std::size_t kMaxDepth = 10000;
constexpr std::size_t kPieceBytes = std::size_t{64} << 10;

// No address holds this byte, so text may be cut behind it.
bool endsNoAddress(unsigned char c) {
    return !((c >= 'A' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '@');
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX decoded; a '%' without two hex digits stands as it is.
std::string percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

bool startsMailto(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t' || value.front() == '\n')) value.remove_prefix(1);
    if (value.size() < 7) return false;
    constexpr std::string_view kScheme = "mailto:";
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        if ((value[i] | 0x20) != kScheme[i]) return false;
    }
    return true;
}

void initializeOnce() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace

struct HtmlTextExtractor::Callbacks {
    static void startElement(void* self, const xmlChar* name, const xmlChar** attributes);
    static void endElement(void* self, const xmlChar* name);
    static void characters(void* self, const xmlChar* text, int length);
    // Script and style text: a browser does not show it.
    static void ignored(void*, const xmlChar*, int) {}

    // The same for every extractor (the parser copies it). No tree is
    // built: only these callbacks are set. Script and style text (which
    // libxml2 hands to cdataBlock, else to characters), comments and
    // processing instructions are not taken.
    static htmlSAXHandler* handler() {
        static htmlSAXHandler handler = [] {
            htmlSAXHandler h{};
            h.initialized = 1;
            h.startElement = &startElement;
            h.endElement = &endElement;
            h.characters = &characters;
            h.ignorableWhitespace = &characters;
            h.cdataBlock = &ignored;
            return h;
        }();
        return &handler;
    }
};

void HtmlTextExtractor::ContextFree::operator()(xmlParserCtxt* context) const {
    if (context->myDoc != nullptr) xmlFreeDoc(context->myDoc);
    htmlFreeParserCtxt(context);
}

HtmlTextExtractor::HtmlTextExtractor(std::size_t maxTextBytes) : FMaxTextBytes(maxTextBytes) {
    initializeOnce();
    FParser.reset(htmlCreatePushParserCtxt(Callbacks::handler(), this, nullptr, 0, nullptr,
                                           XML_CHAR_ENCODING_NONE));
    if (!FParser) {
        FCut = true;
        return;
    }
    htmlCtxtUseOptions(FParser.get(), HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                                          HTML_PARSE_NOWARNING);
}

HtmlTextExtractor::~HtmlTextExtractor() = default;

void HtmlTextExtractor::feed(const std::uint8_t* bytes, std::size_t count) {
    while (FParser && !FCut && count > 0) {
        const std::size_t piece = std::min(count, kPieceBytes);
        FRewritten.clear();
        FRewriter.rewrite(bytes, piece, FRewritten);
        parse(FRewritten.data(), FRewritten.size(), false);
        bytes += piece;
        count -= piece;
    }
}

void HtmlTextExtractor::finish() {
    if (FFinished) return;
    FFinished = true;
    if (!FParser || FCut) return;
    FRewritten.clear();
    FRewriter.finish(FRewritten);
    parse(FRewritten.data(), FRewritten.size(), true);
}

void HtmlTextExtractor::parse(const char* bytes, std::size_t count, bool last) {
    htmlParseChunk(FParser.get(), bytes, static_cast<int>(count), last ? 1 : 0);
    rethrowPending();
    const xmlParserInputPtr input = FParser->input;
    if (!last && input && input->cur && input->end &&
        static_cast<std::size_t>(input->end - input->cur) > kMaxPendingInput) {
        stop();
    }
}

void HtmlTextExtractor::stop() {
    FCut = true;
    xmlStopParser(FParser.get());
}

void HtmlTextExtractor::rethrowPending() {
    if (FPending) std::rethrow_exception(std::exchange(FPending, nullptr));
}

std::string HtmlTextExtractor::takeSettled() {
    std::size_t end = FText.size();
    if (!FFinished) {
        while (end > 0 && !endsNoAddress(static_cast<unsigned char>(FText[end - 1]))) --end;
    }
    std::string settled = FText.substr(0, end);
    FText.erase(0, end);
    return settled;
}

void HtmlTextExtractor::breakLine() {
    if (!FText.empty() && FText.back() != '\n') FText += '\n';
}

void HtmlTextExtractor::appendText(const char* text, std::size_t count) {
    if (FCut) return;
    if (FText.size() + count > FMaxTextBytes) {
        stop();
        return;
    }
    FText.append(text, count);
}

void HtmlTextExtractor::appendAttribute(std::string_view name, std::string_view value) {
    if (!contains(kSortedTextAttributes, name) && !name.starts_with("data-")) return;
    breakLine();
    if ((name == "href" || name == "action") && startsMailto(value)) {
        // mailto:to1,to2?cc=...&subject=...: the addresses, then each field's value.
        const std::string_view uri = value.substr(value.find(':') + 1);
        const std::size_t query = uri.find('?');
        std::string lines = percentDecoded(uri.substr(0, query));
        for (std::string_view fields = query == std::string_view::npos ? ""sv : uri.substr(query + 1); !fields.empty();) {
            const std::size_t amp = fields.find('&');
            const std::string_view field = fields.substr(0, amp);
            const std::size_t equals = field.find('=');
            lines += '\n';
            lines += percentDecoded(equals == std::string_view::npos ? field : field.substr(equals + 1));
            fields.remove_prefix(amp == std::string_view::npos ? fields.size() : amp + 1);
        }
        appendText(lines.data(), lines.size());
    } else {
        appendText(value.data(), value.size());
    }
    breakLine();
}

// The callbacks run inside libxml2's C frames: an exception (memory) waits
// in FPending and the parser is stopped.
void HtmlTextExtractor::Callbacks::startElement(void* self, const xmlChar* name, const xmlChar** attributes) {
    auto& extractor = *static_cast<HtmlTextExtractor*>(self);
    if (extractor.FCut) return;
    try {
        if (extractor.FOpenInline.size() >= kMaxDepth) {
            extractor.stop();
            return;
        }
        const bool isInline = contains(kSortedInlines, reinterpret_cast<const char*>(name));
        if (!isInline) extractor.breakLine();
        extractor.FOpenInline.push_back(isInline);
        for (const xmlChar** attribute = attributes; attribute && attribute[0]; attribute += 2) {
            if (!attribute[1]) continue;
            extractor.appendAttribute(reinterpret_cast<const char*>(attribute[0]),
                                      reinterpret_cast<const char*>(attribute[1]));
        }
    } catch (...) {
        extractor.FPending = std::current_exception();
        extractor.stop();
    }
}

void HtmlTextExtractor::Callbacks::endElement(void* self, const xmlChar*) {
    auto& extractor = *static_cast<HtmlTextExtractor*>(self);
    if (extractor.FOpenInline.empty() || extractor.FCut) return;
    const bool isInline = extractor.FOpenInline.back();
    extractor.FOpenInline.pop_back();
    try {
        if (!isInline) extractor.breakLine();
    } catch (...) {
        extractor.FPending = std::current_exception();
        extractor.stop();
    }
}

void HtmlTextExtractor::Callbacks::characters(void* self, const xmlChar* text, int length) {
    auto& extractor = *static_cast<HtmlTextExtractor*>(self);
    if (length <= 0) return;
    try {
        extractor.appendText(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    } catch (...) {
        extractor.FPending = std::current_exception();
        extractor.stop();
    }
}
