#pragma once

#include "io/ByteSource.h"
#include "read/ReadContext.h"

#include <cstddef>
#include <string>
#include <string_view>

// True when "%PDF-" occurs within the first 1024 bytes of `head`: PDF readers
// accept a header that follows some junk, so the scan does too.
bool LooksLikePdf(std::string_view head);

// The largest PDF read as a document. Poppler parses a document from memory,
// so the whole file is held while it is read. At 1 GiB the bytes and their
// growth stay below 1.5 GiB, and real PDFs (scanned books run to a few
// hundred megabytes) fit well within it.
inline constexpr std::size_t kMaxPdfBytes = std::size_t{1} << 30;

// Reads the PDF `source`, the content of `displayName`, `depth` levels below
// the chosen file, through Poppler, and delivers to the sink, each as its own
// text: the text of every page as laid out, in reading order (an address
// kerned or split over several show operations comes out whole, a hyphen at a
// line end stays where it is), every entry of the document's information
// dictionary, its XMP metadata, and the link targets, annotations, form
// values and outline titles (PdfInteractiveText). Each embedded file is read
// as a member ("doc.pdf › name") through context.readNested, decoded as it
// is read. Every stream decoded (pages, metadata, embedded files) is paid for
// from one budget, an archive's of the PDF's size (PdfDecodeBudget): a page
// is drawn within its share of it (DrawPageText), ends where it reaches that,
// keeping what it drew, and the next page is read; the stream that reaches
// the whole budget ends the document. Either way the document is reported
// incomplete, as is an embedded file cut short. The run reads PDFs through
// ReadContainedPdf, which runs this in a process of its own.
// A PDF that does not load (damaged, locked by a password) or that exceeds
// kMaxPdfBytes reaches the sink as the raw bytes it holds and is reported
// incomplete; its compressed streams are then lost. Returns early once the
// sink asks to stop. Never throws for the document's sake.
void ReadPdf(const std::string& displayName, PeekableSource& source, ReadContext& context,
             unsigned depth);

// ReadPdf with another bound on the document's size than kMaxPdfBytes.
void ReadPdfWithSizeLimit(const std::string& displayName, PeekableSource& source,
                          ReadContext& context, unsigned depth, std::size_t maxBytes);
