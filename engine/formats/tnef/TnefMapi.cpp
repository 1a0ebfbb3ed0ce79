#include "formats/tnef/TnefMapi.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

extern "C" {
#include <ytnef.h>
}

namespace {

// Standard output goes to /dev/null while held. It is one stream for the
// whole process, so the holders take turns.
class QuietStandardOutput {
public:
    QuietStandardOutput() : FLock(mutex()) {
        static FILE* const null = std::fopen("/dev/null", "w");
        FNull = null;
        if (FNull == nullptr) return;
        FSaved = stdout;
        stdout = FNull;
    }
    ~QuietStandardOutput() {
        if (FNull == nullptr) return;
        std::fflush(FNull);
        stdout = FSaved;
    }
    QuietStandardOutput(const QuietStandardOutput&) = delete;
    QuietStandardOutput& operator=(const QuietStandardOutput&) = delete;

private:
    static std::mutex& mutex() {
        static std::mutex shared;
        return shared;
    }
    std::lock_guard<std::mutex> FLock;
    FILE* FNull = nullptr;
    FILE* FSaved = nullptr;
};

// What a refusal leaves behind: a property whose values were never
// allocated but whose count says otherwise, which TNEFFreeMapiProps would
// follow.
void ClearUnallocated(MAPIProps& props) {
    for (DWORD i = 0; i < props.count; ++i) {
        MAPIProperty& property = props.properties[i];
        if (property.data == nullptr) property.count = 0;
        if (property.propnames == nullptr) property.namedproperty = 0;
    }
}

void Put(std::string& bytes, std::uint32_t value, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

}  // namespace

struct TnefMapiBlock::Parsed {
    TNEFStruct tnef;
    Parsed() { TNEFInitialize(&tnef); }
    ~Parsed() {
        // TNEFFree leaves out the first attachment, where an attachment's
        // properties land when no attachment was begun.
        TNEFFreeAttachment(&tnef.starting_attach);
        TNEFFree(&tnef);
    }
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
};

TnefMapiBlock::TnefMapiBlock() = default;
TnefMapiBlock::~TnefMapiBlock() = default;

bool TnefMapiBlock::parse(const TnefAttribute& attribute) {
    FValues.clear();
    FParsed = std::make_unique<Parsed>();
    // A stream of this one attribute: libytnef reads nothing else of the file.
    std::string stream;
    Put(stream, 0x223E9F78, 4);
    Put(stream, 0, 2);
    stream.push_back(static_cast<char>(attribute.level));
    Put(stream, attribute.id, 4);
    Put(stream, static_cast<std::uint32_t>(attribute.data.size()), 4);
    stream.append(attribute.data);
    std::uint16_t sum = 0;
    for (const char byte : attribute.data) sum = static_cast<std::uint16_t>(sum + static_cast<unsigned char>(byte));
    Put(stream, sum, 2);

    int result = 0;
    {
        const QuietStandardOutput quiet;
        result = TNEFParseMemory(reinterpret_cast<BYTE*>(stream.data()), static_cast<long>(stream.size()),
                                 &FParsed->tnef);
    }
    MAPIProps& props = attribute.id == attMAPIProps ? FParsed->tnef.MapiProperties : FParsed->tnef.starting_attach.MAPI;
    ClearUnallocated(props);
    if (result != 0) {
        FParsed.reset();
        return false;
    }
    for (DWORD i = 0; i < props.count; ++i) {
        const MAPIProperty& property = props.properties[i];
        const auto type = static_cast<std::uint16_t>(PROP_TYPE(property.id));
        const auto id = static_cast<std::uint16_t>(PROP_ID(property.id));
        if (type != kMapiString8 && type != kMapiUnicode && type != kMapiBinary && type != kMapiObject) continue;
        for (ULONG j = 0; j < property.count; ++j) {
            const variableLength& value = property.data[j];
            if (value.data == nullptr || value.size <= 0) continue;
            const char* bytes = reinterpret_cast<const char*>(value.data);
            // A wide string comes back as NUL-ended UTF-8, with the size of
            // the UTF-16 form.
            const std::size_t size = type == kMapiUnicode ? ::strnlen(bytes, static_cast<std::size_t>(value.size))
                                                          : static_cast<std::size_t>(value.size);
            FValues.push_back({type, id, std::string_view(bytes, size)});
        }
    }
    return true;
}
