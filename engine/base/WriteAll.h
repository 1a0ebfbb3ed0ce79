#pragma once

#include <cstddef>
#include <string_view>

// Writes all `count` bytes to `fd`, retrying short and interrupted writes.
// False when a write fails (errno then tells why) or writes nothing.
bool WriteAll(int fd, const void* bytes, std::size_t count);

inline bool WriteAll(int fd, std::string_view text) { return WriteAll(fd, text.data(), text.size()); }

// Writes a block of a file meant to last, a result or a report (WriteAll),
// and starts its pages on their way to the disk at once, so that the fsync
// ending the file finds little left to wait for. Scratch files take WriteAll:
// their pages may never need the disk.
bool WriteOutputBlock(int fd, std::string_view block);
