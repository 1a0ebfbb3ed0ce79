#pragma once

#include <string>
#include <string_view>
#include <vector>

// Writes PDF files by hand for the tests and the bench's corpus: a few
// objects, a cross-reference table that matches their offsets, a trailer.

// The bytes of a PDF holding `objects`, numbered from 1 (object 1 the
// catalog); `trailerExtra` goes into the trailer after /Size and /Root.
std::string PdfFile(const std::vector<std::string>& objects, std::string_view trailerExtra);

// A stream object: `dictionary`'s entries with /Length added, then `data`.
std::string PdfStream(std::string_view dictionary, std::string_view data);

// `bytes` compressed with zlib at `level` (0-9, or -1 for zlib's default),
// as a /FlateDecode stream holds them; throws std::runtime_error on failure.
std::string Deflated(std::string_view bytes, int level);

// A PDF that costs far more to draw than its size: page 1 shows
// "before@example.com" and then does the hostile thing; page 2 is plain and
// shows "after@example.com". Small files (the fuzzers' seeds too) whose
// cost shows against a budget of 1 MiB and 10,000 draws.
struct HostilePdf {
    const char* name;
    std::string bytes;
};
std::vector<HostilePdf> HostilePdfs();

// A one-page PDF whose page shows `text` in Helvetica; `deflated`
// compresses its content stream, so the text is not in the file's bytes as
// they stand.
std::string PdfShowing(const std::string& text, bool deflated = false);

// A two-page PDF: object 1 the catalog, 2 the page tree, 3 and 4 the pages,
// 5 and 6 their content streams (Flate-compressed), 7 the font;
// `resources` goes into page 1's resource dictionary, `page1Extra` into page
// 1's dictionary, `more` are objects 8, 9, ... and `catalogExtra` goes into
// the catalog.
std::string TwoPagePdf(const std::string& content1, const std::string& content2,
                       const std::string& resources = "", const std::string& page1Extra = "",
                       const std::vector<std::string>& more = {}, const std::string& catalogExtra = "");
