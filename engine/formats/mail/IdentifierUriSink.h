#pragma once

#include "read/ContentSink.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Passes everything on to `inner`, with the rest of each cid:, mid: or news:
// URI (IdentifierUris) in the texts scanned between beginIdentifiers() and
// endIdentifiers(): a mail's decoded parts name their siblings so (an HTML
// part's `src="cid:..."`) whatever their transfer encoding. Texts are cut
// only before a byte no address holds or behind a colon, and each is
// streamed a block at a time, so the matches are those of the texts whole;
// a URI is looked for within one text. For an inner sink that ignores the
// marks, the texts go on as they are.
class IdentifierUriSink : public ContentSink {
public:
    explicit IdentifierUriSink(ContentSink& inner) : FInner(inner) {}

    void scanText(ByteSource& text) override;
    void beginMember(const std::string& displayName) override { FInner.beginMember(displayName); }
    void endMember() override { FInner.endMember(); }
    void beginPage(unsigned number) override { FInner.beginPage(number); }
    void endPage() override { FInner.endPage(); }
    // Marks of the readers inside (a message inside) and this sink's own
    // join: the inner sink sees the text marked while either marks it.
    void beginIdentifiers() override;
    void endIdentifiers() override;
    bool marksIdentifiers() const override { return FInner.marksIdentifiers(); }
    void reportIncomplete(const std::string& displayName) override { FInner.reportIncomplete(displayName); }
    bool stopRequested() const override { return FInner.stopRequested(); }

private:
    class Run;  // one text's bytes up to the next change of mark

    void setOwnMark(bool identifier);

    ContentSink& FInner;
    bool FOuterMark = false;  // a reader inside marks the text
    bool FOwnMark = false;    // the text is a URI's rest
    std::vector<std::uint8_t> FBlock;
};
