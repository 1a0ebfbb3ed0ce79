#include "ArchiveFixtures.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace {

struct WriterFree {
    void operator()(archive* handle) const { archive_write_free(handle); }
};
struct EntryFree {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

void check(archive* writer, int status, const char* what) {
    if (status < ARCHIVE_WARN) {
        const char* message = archive_error_string(writer);
        throw std::runtime_error(std::string(what) + ": " + (message ? message : "?"));
    }
}

la_ssize_t appendTo(archive*, void* target, const void* bytes, size_t count) {
    static_cast<std::string*>(target)->append(static_cast<const char*>(bytes), count);
    return static_cast<la_ssize_t>(count);
}

}  // namespace

std::string MakeArchive(const std::string& format, const std::string& filter,
                        const std::vector<ArchiveMember>& members, const std::string& options,
                        const std::string& passphrase) {
    std::unique_ptr<archive, WriterFree> writer(archive_write_new());
    archive* const w = writer.get();
    check(w, archive_write_set_format_by_name(w, format.c_str()), "format");
    if (!filter.empty()) check(w, archive_write_add_filter_by_name(w, filter.c_str()), "filter");
    if (!options.empty()) check(w, archive_write_set_options(w, options.c_str()), "options");
    if (!passphrase.empty()) check(w, archive_write_set_passphrase(w, passphrase.c_str()), "passphrase");
    // Whole blocks are written as they are, without padding to 10 KiB.
    check(w, archive_write_set_bytes_in_last_block(w, 1), "block");
    std::string out;
    check(w, archive_write_open(w, &out, nullptr, appendTo, nullptr), "open");
    for (const ArchiveMember& member : members) {
        std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), member.path.c_str());
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(member.bytes.size()));
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_mtime(entry.get(), 1700000000, 0);
        check(w, archive_write_header(w, entry.get()), "header");
        if (!member.bytes.empty()) {
            check(w, static_cast<int>(archive_write_data(w, member.bytes.data(), member.bytes.size())),
                  "data");
        }
    }
    check(w, archive_write_close(w), "close");
    return out;
}

std::string Compress(const std::string& filter, const std::string& bytes) {
    return MakeArchive("raw", filter, {{"data", bytes}});
}

std::string MakeDocx(const std::string& bodyXml, const std::string& relationshipsXml) {
    const std::string contentTypes =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:body>" + bodyXml + "</w:body></w:document>";
    const std::string relationships =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
        relationshipsXml + "</Relationships>";
    return MakeArchive("zip", "",
                       {{"[Content_Types].xml", contentTypes},
                        {"word/document.xml", document},
                        {"word/_rels/document.xml.rels", relationships}});
}
