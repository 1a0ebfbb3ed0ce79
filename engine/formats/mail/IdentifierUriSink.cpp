#include "formats/mail/IdentifierUriSink.h"

#include "formats/mail/IdentifierUris.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t kBlockBytes = std::size_t{64} << 10;

}  // namespace

// Reads a text through the sink's block and gives its bytes up to the next
// place where the mark changes: behind a scheme's colon, or before the
// first byte after a URI's rest that no address holds. Then it ends, and
// the next run goes on from there.
class IdentifierUriSink::Run : public ByteSource {
public:
    Run(ByteSource& text, std::vector<std::uint8_t>& block) : FText(text), FBlock(block) {}

    // Starts the next run of the same text, `identifier` its mark.
    void next(bool identifier) {
        FInUri = identifier;
        FRunEnded = false;
    }
    bool inUri() const { return FInUri; }
    bool textEnded() const { return FTextEnded; }

    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override {
        if (FRunEnded || FTextEnded) return 0;
        if (FBegin == FEnd) {
            keepLookBack();
            FBegin = 0;
            FEnd = FText.read(FBlock.data(), FBlock.size());
            if (FEnd == 0) {
                FTextEnded = true;
                return 0;
            }
        }
        const std::size_t limit = FBegin + std::min(capacity, FEnd - FBegin);
        std::size_t at = FBegin;
        if (FInUri) {
            while (at < limit && HoldsAddressByte(static_cast<char>(FBlock[at]))) ++at;
            if (at < limit) FRunEnded = true;
        } else {
            for (;;) {
                const void* colon = std::memchr(FBlock.data() + at, ':', limit - at);
                if (!colon) {
                    at = limit;
                    break;
                }
                at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(colon) - FBlock.data()) + 1;
                if (endsScheme(at - 1)) {
                    FRunEnded = true;
                    break;
                }
            }
        }
        const std::size_t count = at - FBegin;
        std::memcpy(buffer, FBlock.data() + FBegin, count);
        FBegin = at;
        return count;
    }
    bool complete() const override { return FText.complete(); }

private:
    // Whether the colon at `colon` of the block ends a scheme, looking back
    // into the blocks before when it is near the block's start.
    bool endsScheme(std::size_t colon) const {
        if (colon >= kIdentifierSchemeLookBack) {
            const auto* bytes = reinterpret_cast<const char*>(FBlock.data());
            return EndsIdentifierScheme({bytes + colon - kIdentifierSchemeLookBack, kIdentifierSchemeLookBack + 1},
                                        kIdentifierSchemeLookBack);
        }
        std::string recent = FLookBack;
        recent.append(reinterpret_cast<const char*>(FBlock.data()), colon + 1);
        const std::size_t at = recent.size() - 1;
        return EndsIdentifierScheme(recent, at);
    }
    // The last bytes of the text so far, for a colon at the next block's start.
    void keepLookBack() {
        const std::size_t keep = std::min(FEnd, kIdentifierSchemeLookBack);
        FLookBack.append(reinterpret_cast<const char*>(FBlock.data()) + FEnd - keep, keep);
        if (FLookBack.size() > kIdentifierSchemeLookBack) {
            FLookBack.erase(0, FLookBack.size() - kIdentifierSchemeLookBack);
        }
    }

    ByteSource& FText;
    std::vector<std::uint8_t>& FBlock;
    std::size_t FBegin = 0;  // unread bytes are FBlock[FBegin, FEnd)
    std::size_t FEnd = 0;
    std::string FLookBack;
    bool FInUri = false;
    bool FRunEnded = false;
    bool FTextEnded = false;
};

void IdentifierUriSink::scanText(ByteSource& text) {
    if (!FInner.marksIdentifiers()) {
        FInner.scanText(text);
        return;
    }
    if (FBlock.empty()) FBlock.resize(kBlockBytes);
    Run run(text, FBlock);
    while (!FInner.stopRequested()) {
        FInner.scanText(run);
        if (run.textEnded()) break;
        run.next(!run.inUri());
        setOwnMark(run.inUri());
    }
    setOwnMark(false);
}

void IdentifierUriSink::setOwnMark(bool identifier) {
    if (identifier == FOwnMark) return;
    FOwnMark = identifier;
    if (FOuterMark) return;
    if (identifier) {
        FInner.beginIdentifiers();
    } else {
        FInner.endIdentifiers();
    }
}

void IdentifierUriSink::beginIdentifiers() {
    FOuterMark = true;
    if (!FOwnMark) FInner.beginIdentifiers();
}

void IdentifierUriSink::endIdentifiers() {
    FOuterMark = false;
    if (!FOwnMark) FInner.endIdentifiers();
}
