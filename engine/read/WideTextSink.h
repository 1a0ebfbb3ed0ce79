#pragma once

#include "io/WideTextSource.h"
#include "read/ContentSink.h"

// Hands every text to `inner` with the ASCII text of its wide (UTF-16
// without a byte-order mark) strings added (WideTextSource), so each reader's
// raw bytes are scanned both ways and what is found is credited where the
// bytes are. Everything else passes as it is.
class WideTextSink : public ContentSink {
public:
    explicit WideTextSink(ContentSink& inner) : FInner(inner) {}

    void scanText(ByteSource& text) override {
        WideTextSource wide(text);
        FInner.scanText(wide);
    }
    void beginMember(const std::string& displayName) override { FInner.beginMember(displayName); }
    void endMember() override { FInner.endMember(); }
    void beginPage(unsigned number) override { FInner.beginPage(number); }
    void endPage() override { FInner.endPage(); }
    void beginIdentifiers() override { FInner.beginIdentifiers(); }
    void endIdentifiers() override { FInner.endIdentifiers(); }
    bool marksIdentifiers() const override { return FInner.marksIdentifiers(); }
    void reportIncomplete(const std::string& displayName) override { FInner.reportIncomplete(displayName); }
    bool stopRequested() const override { return FInner.stopRequested(); }

private:
    ContentSink& FInner;
};
