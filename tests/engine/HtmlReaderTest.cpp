/*
 * Tests for the HTML reader, which reads a page as a nested stream and gives the sink the page's
 * bytes and then its rendered text, turn by turn for long pages. Further tests cover
 * kHtmlFormat.matches, which decides from the start of a file whether it is a page.
 * HtmlReferenceRewriter, also covered, turns named character references into numeric ones across
 * pieces of input.
 */
#include "CollectingSink.h"
#include "formats/html/HtmlReader.h"
#include "formats/html/HtmlReferences.h"
#include "read/ReadContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// The streams a page gives: its bytes, then its text.
CollectingSink readPage(const std::string& page) {
    CollectingSink sink;
    // The callback reads the page through context.readNested under the name "page.html" at depth
    // 0.
    ReadBytesInto(sink, page, [](PeekableSource& source, ReadContext& context) {
        context.readNested("page.html", source, 0);
    });
    return sink;
}

}  // namespace

// The text a browser shows: references decoded, inline elements joined,
// blocks apart, the text-bearing attributes and mailto: links read. The
// page's bytes come first, as they stand.
TEST(HtmlReader, GivesTheTextABrowserShows) {
    // Each expected text leaves out the final newline the reader adds, and each address list is in
    // sorted order.
    const struct {
        const char* name;
        std::string body;
        std::string text;  // the second stream, after the page's bytes
        Strings addresses;
    } cases[] = {
        {"decimal reference", "<p>anna&#64;example.org</p>", "anna@example.org", {"anna@example.org"}},
        {"hex reference with leading zero", "<p>bob&#x040;example.org</p>", "bob@example.org", {"bob@example.org"}},
        {"every character a reference",
         "<p>&#99;&#97;&#114;&#108;&#64;&#101;&#120;&#46;&#111;&#114;&#103;</p>", "carl@ex.org", {"carl@ex.org"}},
        {"HTML5 names libxml2 does not know", "<p>dora&commat;example&period;org &amp; more</p>",
         "dora@example.org & more", {"dora@example.org"}},
        {"an address split by inline tags", "<p>john<span>@</span><b>example</b>.org</p>", "john@example.org",
         {"john@example.org"}},
        {"two blocks never join", "<div>anna</div><div>@example.org</div><p>x</p><p>y@z.org</p>",
         "anna\n@example.org\nx\ny@z.org", {"y@z.org"}},
        {"cells, items, breaks and headings apart",
         "<table><tr><td>a</td><td>@b.org</td></tr></table><ul><li>c</li><li>@d.org</li></ul>e<br>@f.org<h1>g</h1>@h.org",
         "a\n@b.org\nc\n@d.org\ne\n@f.org\ng\n@h.org", {}},
        {"a mailto: link percent-decoded, its query read",
         "<a href=\"mailto:bob&#37;40example.org,carl%40example.org?cc=dora%40example.org&amp;subject=Hi%20there\">write</a>",
         "bob@example.org,carl@example.org\ndora@example.org\nHi there\nwrite",
         {"bob@example.org", "carl@example.org", "dora@example.org"}},
        {"attributes that hold text",
         "<meta name=\"author\" content=\"meta&#64;example.org\"><img alt=\"Alt@example.org\" src=\"x@2x.png\">"
         "<input value=\"val&commat;example.org\" type=\"email\"><span title=\"t@example.org\" data-mail=\"d&#x40;example.org\">s</span>",
         "meta@example.org\nAlt@example.org\nval@example.org\nt@example.org\nd@example.org\ns",
         {"Alt@example.org", "d@example.org", "meta@example.org", "t@example.org", "val@example.org", "x@2x.png"}},
        {"scripts, styles and comments left to the raw bytes",
         "<script>var a = 'sc@x.org';</script><style>p{}</style><!-- cm@x.org --><p>text</p>", "text",
         {"cm@x.org", "sc@x.org"}},
        {"a damaged page gives what the parser recovered", "<p>ok&#64;example.org<p <div>after@example.org</td></span>",
         "ok@example.org\nafter@example.org", {"after@example.org", "ok@example.org"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each body is wrapped in a doctype and in html and body tags, so the page starts as a
        // page should.
        const std::string page = "<!DOCTYPE html>\n<html><body>" + c.body + "</body></html>";
        const CollectingSink sink = readPage(page);
        // Exactly two streams: one turn is enough for these short pages.
        ASSERT_EQ(sink.streams.size(), 2u);
        EXPECT_EQ(sink.streams[0], page);
        EXPECT_EQ(sink.streams[1], c.text + "\n");
        EXPECT_EQ(sink.addresses(), c.addresses);
        EXPECT_EQ(sink.incomplete, Strings{});
    }
}

// A page is told by its content: a doctype or an html, head or body tag
// near its start, after blanks, comments or an XML declaration.
TEST(HtmlReader, TellsAPageByItsStart) {
    const struct {
        const char* name;
        std::string head;
        bool matches;
    } cases[] = {
        {"doctype", "<!DOCTYPE html>\n<title>x</title>", true},
        {"doctype in lower case", "<!doctype html><p>", true},
        {"XHTML after an XML declaration",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\">", true},
        {"html after a comment and a byte-order mark", "\xEF\xBB\xBF  <!-- saved --><HTML lang=en>", true},
        {"body alone", "<body>", true},
        {"a fragment without those tags", "<div>text</div>", false},
        {"text that mentions a tag", "Put <html> at the top", false},
        {"a tag name that only starts alike", "<header><htmlx>", false},
        {"XML of another kind", "<?xml version=\"1.0\"?><svg></svg>", false},
    };
    // matches sees only the head string; a tag name that merely begins like html, as "htmlx", or
    // like head, as "header", does not count.
    for (const auto& c : cases) EXPECT_EQ(kHtmlFormat.matches(c.head), c.matches) << c.name;
}

// A long page is read in turns, each ending at a byte no address holds: an
// address never falls into the seam of two turns, in its bytes or its text.
TEST(HtmlReader, ReadsALongPageInTurnsWithoutCuttingAnAddress) {
    std::string page = "<!DOCTYPE html><html><body>";
    Strings expected;
    // Each address has its @ written as &#64;, so the raw bytes hold no address and all 40000 must
    // come from the text streams.
    for (int i = 0; i < 40000; ++i) {
        const std::string address = "user" + std::to_string(i) + "&#64;example.org";
        page += "<p>" + address + "</p>";
    }
    page += "</body></html>";
    const CollectingSink sink = readPage(page);
    // More than two streams shows the page took several turns.
    EXPECT_GT(sink.streams.size(), 2u);
    std::string bytes;
    // Streams alternate bytes and text, so the even ones joined give back the page exactly.
    for (std::size_t i = 0; i < sink.streams.size(); i += 2) bytes += sink.streams[i];
    EXPECT_EQ(bytes, page);
    const Strings found = sink.addresses();
    // Exactly 40000 means no address was lost or doubled at a seam.
    ASSERT_EQ(found.size(), 40000u);
    EXPECT_EQ(found.front(), "user0@example.org");
}

TEST(HtmlReader, RewritesEveryNamedReferenceToItsNumericOne) {
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        std::string rewritten;
    } cases[] = {
        {"names of HTML 4 and of HTML5", {"a&commat;b&period;c &amp; &nbsp;"}, "a&#64;b&#46;c &#38; &#160;"},
        {"two characters", {"&NotEqualTilde;"}, "&#8770;&#824;"},
        {"split between pieces", {"x&com", "mat", ";y&", "period;"}, "x&#64;y&#46;"},
        {"unknown, unterminated and legacy names stand", {"&nosuch; &commat &copy 2 && &#64;"}, "&nosuch; &commat &copy 2 && &#64;"},
        {"held back at the end", {"tail&comm"}, "tail&comm"},
    };
    // Names from HTML 4 and HTML5 become decimal references, and one name can yield two. A name
    // split across pieces is joined, while unknown names, names without ';' and a bare '&' pass
    // unchanged.
    for (const auto& c : cases) {
        HtmlReferenceRewriter rewriter;
        std::string out;
        for (const std::string& piece : c.pieces) {
            rewriter.rewrite(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size(), out);
        }
        // finish gives out what was held back, here the unfinished "&comm", unchanged.
        rewriter.finish(out);
        EXPECT_EQ(out, c.rewritten) << c.name;
    }
}
