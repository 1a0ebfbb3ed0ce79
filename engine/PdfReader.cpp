// Placeholder until the PDF reader lands: nothing is taken for a PDF.
#include "PdfReader.h"

#include "ContentReader.h"

bool LooksLikePdf(std::string_view) { return false; }

void ReadPdf(const std::string&, PeekableSource& source, ReadContext& context, unsigned) {
    ReadRawContent(source, context.sink);
}
