#pragma once

#include "ByteSource.h"

#include <string>
#include <string_view>

struct ReadContext;

// True when `head`, the first bytes of a content, says it is a PDF document.
bool LooksLikePdf(std::string_view head);

// Reads a PDF document's content, `depth` levels below the chosen file.
void ReadPdf(const std::string& displayName, PeekableSource& source, ReadContext& context,
             unsigned depth);
