#pragma once

#include "formats/html/HtmlReferences.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

// The text a browser shows of an HTML or XHTML page fed in pieces
// (libxml2's HTML push parser, which recovers from broken markup as browsers
// do; UTF-8 out): character references decoded (every named one, see
// HtmlReferenceRewriter), the text of inline elements (span, a, b, em, ...)
// joined to what surrounds it, a line break around every other element
// (paragraphs, divisions, cells, list items, breaks, headings, and what is
// not known), so text of two blocks never joins. The values of the
// attributes that hold text or addresses (href, title, alt, content, value,
// data-*, ...) are lines of their own, references decoded; a `mailto:` URI
// is percent-decoded, its addresses and each field of its query (to, cc,
// subject, ...) a line of their own. Scripts, styles and comments are left
// out: a browser does not show them.
//
// Memory is bounded: the text is taken as it settles (takeSettled), no tree
// is built, and the parse ends, incomplete, when its text held reaches
// `maxTextBytes`, when the parser holds more than 16 MiB of input it cannot
// parse yet (a comment or a tag that never ends) or when elements nest
// deeper than 10,000.
struct _xmlParserCtxt;  // libxml2's, seen only by HtmlTextExtractor.cpp

class HtmlTextExtractor {
public:
    explicit HtmlTextExtractor(std::size_t maxTextBytes);
    ~HtmlTextExtractor();
    HtmlTextExtractor(const HtmlTextExtractor&) = delete;
    HtmlTextExtractor& operator=(const HtmlTextExtractor&) = delete;

    // Parses the next piece of the page; the text grows.
    void feed(const std::uint8_t* bytes, std::size_t count);
    // Ends the page. Call once, after the last feed().
    void finish();

    // Takes the text up to its last byte that no address can hold (any but
    // letters, digits, '-', '.', '@' and those between 'Z' and 'a'), so what
    // is taken and what comes after it never form an address together. After
    // finish(), takes it all.
    std::string takeSettled();
    // False when the parse was ended by a limit; the text taken still stands.
    bool complete() const { return !FCut; }

private:
    struct ContextFree {
        void operator()(_xmlParserCtxt* context) const;
    };
    struct Callbacks;  // libxml2's SAX callbacks, defined with its types

    void parse(const char* bytes, std::size_t count, bool last);
    void breakLine();
    void appendText(const char* text, std::size_t count);
    void appendAttribute(std::string_view name, std::string_view value);
    void stop();  // ends the parse at a limit
    void rethrowPending();

    std::size_t FMaxTextBytes;
    std::unique_ptr<_xmlParserCtxt, ContextFree> FParser;
    HtmlReferenceRewriter FRewriter;
    std::string FRewritten;  // the piece fed to the parser
    std::string FText;
    std::vector<bool> FOpenInline;  // per open element: is it inline
    bool FCut = false;
    bool FFinished = false;
    std::exception_ptr FPending;
};
