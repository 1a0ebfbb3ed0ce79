#pragma once

#include "io/ByteSource.h"
#include "read/ContentFormat.h"
#include "read/ReadContext.h"

#include <string>

// Reads the PDF `source` as ReadPdf does, but in a process of its own
// (vantrel-pdf-text, PdfTextProcess), so that nothing Poppler does (an
// abort, an allocation it does not check, a loop without end) can end the
// run: the process may take ContentLimits' pdfProcessMemoryBytes of address
// space and pdfProcessSeconds of CPU time, and is ended when it keeps the
// reader waiting that long. Its text, pages, members and names reach the
// sink as it sends them; an embedded file is read inside here, through
// context.readNested. A process that ends early leaves what it sent, and the
// PDF is named. The bytes are handed over in an unnamed file in memory; a
// PDF over kMaxPdfBytes is read raw and named, as ReadPdf does. Throws
// Failure when vantrel-pdf-text is missing or cannot be started.
void ReadContainedPdf(const std::string& displayName, PeekableSource& source, ReadContext& context,
                      unsigned depth);

// PDF for the dispatcher, read by ReadContainedPdf: "%PDF-" at the first
// byte, and the lenient signature (LooksLikePdf), tried only when nothing
// else claims the content, whose content read raw for not loading is not
// named (ReadContext::tentative).
extern const ContentFormat kPdfFormat;
extern const ContentFormat kLenientPdfFormat;
