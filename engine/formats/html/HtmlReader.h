#pragma once

#include "io/ByteSource.h"
#include "read/ContentFormat.h"

#include <string>
#include <string_view>

struct ReadContext;

// Reads an HTML or XHTML page: its bytes as they stand go to the sink as
// raw content (so nothing the plain scan finds is lost: comments, scripts,
// templates, markup), and so does the text a browser shows of it
// (HtmlTextExtractor), in turns as the page is read, each turn ending at a
// byte no address holds, so no address is cut and memory holds no more than
// a turn. A page whose text was ended by a limit is reported incomplete; a
// damaged one gives what the parser recovered. The same address found in
// the bytes and in the text counts as two matches, as in documents.
void ReadHtml(const std::string& displayName, PeekableSource& source, ReadContext& context,
              unsigned depth);

// True when `head` starts like an HTML page: after an optional UTF-8
// byte-order mark and blanks a '<', and within it a doctype naming html or
// an <html>, <head> or <body> tag.
bool LooksLikeHtml(std::string_view head);

// HTML pages for the dispatcher: a lenient signature (LooksLikeHtml), also
// the format of content declared text/html or application/xhtml+xml.
extern const ContentFormat kHtmlFormat;
