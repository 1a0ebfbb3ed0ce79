#pragma once

#include <cstddef>
#include <string_view>

// What the first bytes of a content say about it, for the archive reader.
enum class ContainerKind {
    None,              // not an archive or a compressed stream
    Archive,           // zip, tar (ustar, or older with a checksum that holds), cpio, ar or iso 9660
    SevenZip,          // 7z: its index sits at the end, so it is read from a spooled copy
    CompressedStream,  // gzip, bzip2, xz, zstd or lz4: an archive or a single file inside
};

// How many first bytes ContainerKindOf wants to see: the iso 9660 volume
// descriptor's signature lies at offset 32769.
inline constexpr std::size_t kContainerHeadBytes = 32774;

// An xz stream's first bytes.
inline constexpr std::string_view kXzMagic{"\xFD" "7zXZ\x00", 6};

// The kind told by the signature at the start of `head` (at most
// kContainerHeadBytes first bytes of the content). A signature only makes a
// candidate: the archive reader falls back to the raw bytes when the content
// does not decode.
ContainerKind ContainerKindOf(std::string_view head);

// True when the signature at the start of `head` is more than a few magic
// bytes a text could begin with: a gzip header naming deflate, the magic
// numbers of bzip2, xz, zstd and lz4, a 7z start header whose CRC holds, a
// tar header whose checksum holds, an iso 9660 volume descriptor. Such a
// container that fails before a member decodes is damaged, not a text that
// merely looks like it. Zip, ar and cpio headers carry no such check.
bool SignatureIsChecked(std::string_view head);

// True when `block`, 512 bytes, is a ustar header whose checksum holds.
bool IsTarHeader(std::string_view block);
