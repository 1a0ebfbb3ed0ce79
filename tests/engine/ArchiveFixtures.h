#pragma once

#include <string>
#include <vector>

// Containers made in memory with libarchive's writer, for tests.

struct ArchiveMember {
    std::string path;
    std::string bytes;
};

// An archive of `format` ("zip", "ustar", "cpio", "ar", "iso9660", "7zip",
// or "raw" for one compressed file) with `filter` ("" for none, "gzip",
// "bzip2", "xz", "zstd", "lz4"), holding `members` in order. `options` goes
// to archive_write_set_options, `passphrase` (when not empty) encrypts.
// Throws std::runtime_error when libarchive refuses.
std::string MakeArchive(const std::string& format, const std::string& filter,
                        const std::vector<ArchiveMember>& members, const std::string& options = "",
                        const std::string& passphrase = "");

// One compressed stream of `bytes`.
std::string Compress(const std::string& filter, const std::string& bytes);

// A Word document whose body is `bodyXml` (w:p elements), with a
// relationships part holding `relationshipsXml` (Relationship elements).
std::string MakeDocx(const std::string& bodyXml, const std::string& relationshipsXml = "");
