#pragma once

#include <functional>
#include <string>

class PDFDoc;  // Poppler's

// The text a reader of the document meets outside the page content, one
// item a line: the targets of link actions (URI, mailto: among them, the
// files of launch and remote go-to actions, JavaScript given as a string)
// and the contents and titles of the annotations on every page, each page's
// handed to `pageText` with its number (from 1) when it has any; then
// returned, the values of form fields and the titles and actions of the
// outline (bookmarks). Read from the document's dictionaries, which are
// walked once each, so a loop among them ends.
using InteractivePageText = std::function<void(unsigned number, const std::string& text)>;
std::string InteractiveText(PDFDoc& document, const InteractivePageText& pageText);
