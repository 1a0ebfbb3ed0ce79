#pragma once

#include "ByteSource.h"

#include <string>
#include <string_view>

struct ReadContext;

// True when `head`, the first bytes of a content, says it is a mail message.
bool LooksLikeMail(std::string_view head);

// Reads a mail message's content, `depth` levels below the chosen file.
void ReadMail(const std::string& displayName, PeekableSource& source, ReadContext& context,
              unsigned depth);
