#pragma once

#include "formats/tnef/TnefAttributes.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// A MAPI property type and the ids read by name.
constexpr std::uint16_t kMapiString8 = 0x001E;
constexpr std::uint16_t kMapiUnicode = 0x001F;
constexpr std::uint16_t kMapiBinary = 0x0102;
constexpr std::uint16_t kMapiObject = 0x000D;
constexpr std::uint16_t kMapiRtfCompressed = 0x1009;
constexpr std::uint16_t kMapiAttachDataObject = 0x3701;
constexpr std::uint16_t kMapiAttachFileName = 0x3704;
constexpr std::uint16_t kMapiAttachLongFileName = 0x3707;

// One value of a property that can hold text: 8-bit strings as stored, wide
// strings as UTF-8, binaries and objects as stored.
struct MapiValue {
    std::uint16_t type = 0;
    std::uint16_t id = 0;
    std::string_view bytes;  // owned by the block
};

// The properties of a MAPI attribute (the message's or an attachment's),
// parsed by libytnef. libytnef writes its refusals to standard output, where
// a result may go: they are sent to /dev/null instead.
class TnefMapiBlock {
public:
    TnefMapiBlock();
    ~TnefMapiBlock();
    TnefMapiBlock(const TnefMapiBlock&) = delete;
    TnefMapiBlock& operator=(const TnefMapiBlock&) = delete;

    // Parses `attribute`, whose checksum and length have been checked; false
    // when libytnef refuses it (then values() is empty).
    bool parse(const TnefAttribute& attribute);

    const std::vector<MapiValue>& values() const { return FValues; }

private:
    struct Parsed;
    std::unique_ptr<Parsed> FParsed;
    std::vector<MapiValue> FValues;
};
