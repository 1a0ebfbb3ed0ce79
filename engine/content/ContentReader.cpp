#include "content/ContentReader.h"

#include "formats/archive/ArchiveReader.h"
#include "formats/compound/CompoundReader.h"
#include "formats/html/HtmlReader.h"
#include "formats/mail/MailReader.h"
#include "formats/pdf/ContainedPdfReader.h"
#include "formats/pst/PstReader.h"
#include "formats/tnef/TnefReader.h"
#include "formats/webarchive/WebArchiveReader.h"
#include "read/ContentFormat.h"
#include "read/RawContent.h"

#include <algorithm>
#include <string_view>

namespace {

// Every format read inside a file: the one place that names them all. Within
// each kind of signature they are tried in this order; mail comes before
// the archives, whose tar and iso 9660 signatures sit far from the start;
// a page that starts like HTML is one before it is a PDF with bytes ahead.
const ContentFormat* const kFormats[] = {&kMailFormat,  &kArchiveFormat, &kCompoundFormat, &kWebArchiveFormat,
                                         &kTnefFormat,  &kPstFormat,     &kPdfFormat,      &kHtmlFormat,
                                         &kLenientPdfFormat};

// The formats of content whose container declared its media type (an HTTP
// Content-Type), for content that no signature tells.
const struct {
    std::string_view mediaType;
    const ContentFormat* format;
} kDeclaredFormats[] = {
    {"text/html", &kHtmlFormat},
    {"application/xhtml+xml", &kHtmlFormat},
};

const ContentFormat* declaredFormat(std::string_view mediaType) {
    for (const auto& row : kDeclaredFormats) {
        if (row.mediaType == mediaType) return row.format;
    }
    return nullptr;
}

std::size_t headBytes() {
    static const std::size_t bytes = [] {
        std::size_t most = 0;
        for (const ContentFormat* format : kFormats) most = std::max(most, format->headBytes);
        return most;
    }();
    return bytes;
}

// Fixed-offset signatures first, lenient ones last.
const ContentFormat* formatOf(std::string_view head) {
    for (const SignatureKind kind : {SignatureKind::FixedOffset, SignatureKind::Lenient}) {
        for (const ContentFormat* format : kFormats) {
            if (format->signature == kind && format->matches(head)) return format;
        }
    }
    return nullptr;
}

}  // namespace

void ReadContent(const std::string& displayName, PeekableSource& source, ReadContext& context,
                 unsigned depth) {
    context.nestedReader = ReadContent;
    std::string declared;
    declared.swap(context.declaredType);
    if (!context.lookInside) {
        ReadRawContent(source, context.sink);
        return;
    }
    const ContentFormat* format = formatOf(source.peek(headBytes()));
    if (!format && !declared.empty()) format = declaredFormat(declared);
    if (!format) {
        ReadRawContent(source, context.sink);
        return;
    }
    if (depth >= context.limits.maxDepth) {
        // Too deep to open: the bytes are still read as they stand.
        context.sink.reportIncomplete(displayName);
        ReadRawContent(source, context.sink);
        return;
    }
    const bool outerTentative = context.tentative;
    context.tentative = format->signature == SignatureKind::Lenient;
    format->read(displayName, source, context, depth);
    context.tentative = outerTentative;
}
