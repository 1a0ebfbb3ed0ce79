#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The RTF of an Outlook body as stored (PR_RTF_COMPRESSED in messages, TNEF
// and stores): a 16-byte header, then LZFu-compressed or ("MELA") plain RTF.
struct DecompressedRtf {
    std::string text;
    // False when the checksum or the lengths disagree with the data: `text`
    // is then what could be recovered, and the body is to be named damaged.
    bool complete = true;
};

// nullopt when `stored` is not compressed RTF at all (too short, an unknown
// form, a size field that disagrees with its length) or its text would be
// longer than `maxOutputBytes`; the caller then scans the stored bytes raw.
std::optional<DecompressedRtf> DecompressRtf(std::string_view stored, std::uint64_t maxOutputBytes);
