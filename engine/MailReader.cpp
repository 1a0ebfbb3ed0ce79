// Placeholder until the mail reader lands: nothing is taken for a mail.
#include "MailReader.h"

#include "ContentReader.h"

bool LooksLikeMail(std::string_view) { return false; }

void ReadMail(const std::string&, PeekableSource& source, ReadContext& context, unsigned) {
    ReadRawContent(source, context.sink);
}
