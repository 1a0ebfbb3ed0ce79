/*
 * Reads an Outlook store by copying the source to an unnamed file, then passing that file's
 * /proc/self/fd path to libpff and walking folders from the root. Small RAII wrappers own libpff
 * errors, items, record sets, entries and the file handle. When the copy stops short, the bytes
 * are scanned as raw text: the spooled part, then the block that did not fit, then the unread
 * rest, so no byte is skipped. When libpff cannot open the copy, the spooled bytes are scanned as
 * raw text. StoreReader makes each message a member and reads attachments as nested content. Every
 * libpff failure it meets sets a damaged flag, which ReadPst reports as incomplete.
 */
#include "formats/pst/PstReader.h"

#include "base/UnnamedFile.h"
#include "base/WriteAll.h"
#include "decode/CompressedRtf.h"
#include "io/PrefixedSource.h"
#include "read/ReadContext.h"

#include <libpff.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

// Spooling reads and writes 1 MiB at a time.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
// Folders nested deeper than this are not followed.
constexpr unsigned kMaxFolderLevels = 64;

// These property ids are compared against record entry types.
constexpr std::uint32_t kRtfCompressed = 0x1009;
constexpr std::uint32_t kAttachFileName = 0x3704;
constexpr std::uint32_t kAttachLongFileName = 0x3707;

// The error a libpff call may leave, freed once read.
class PffError {
public:
    PffError() = default;
    ~PffError() { clear(); }
    PffError(const PffError&) = delete;
    PffError& operator=(const PffError&) = delete;
    // Frees any earlier error before handing out the slot, so one PffError can be reused across
    // several calls without leaking.
    libpff_error_t** out() {
        clear();
        return &FError;
    }

private:
    void clear() {
        if (FError != nullptr) libpff_error_free(&FError);
    }
    libpff_error_t* FError = nullptr;
};

template <class Handle, int (*Free)(Handle**, libpff_error_t**)>
class PffHandle {
public:
    PffHandle() = default;
    ~PffHandle() {
        if (FHandle != nullptr) Free(&FHandle, nullptr);
    }
    PffHandle(const PffHandle&) = delete;
    PffHandle& operator=(const PffHandle&) = delete;
    Handle** out() { return &FHandle; }
    Handle* get() const { return FHandle; }

private:
    Handle* FHandle = nullptr;
};

using PffItem = PffHandle<libpff_item_t, libpff_item_free>;
using PffRecordSet = PffHandle<libpff_record_set_t, libpff_record_set_free>;
using PffRecordEntry = PffHandle<libpff_record_entry_t, libpff_record_entry_free>;

class PffFile {
public:
    PffFile() {
        PffError error;
        // On failure FFile stays null, and open then returns false without calling libpff.
        if (libpff_file_initialize(&FFile, error.out()) != 1) FFile = nullptr;
    }
    ~PffFile() {
        if (FFile == nullptr) return;
        // The file is closed only if open succeeded; it is freed either way.
        if (FOpen) libpff_file_close(FFile, nullptr);
        libpff_file_free(&FFile, nullptr);
    }
    PffFile(const PffFile&) = delete;
    PffFile& operator=(const PffFile&) = delete;
    bool open(const std::string& name) {
        PffError error;
        FOpen = FFile != nullptr && libpff_file_open(FFile, name.c_str(), LIBPFF_OPEN_READ, error.out()) == 1;
        return FOpen;
    }
    libpff_file_t* get() const { return FFile; }

private:
    libpff_file_t* FFile = nullptr;
    bool FOpen = false;
};

// An attachment's data, read a block at a time.
class AttachmentSource : public ByteSource {
public:
    // Does not own the item; the attachment item must outlive this source.
    AttachmentSource(libpff_item_t* attachment, std::uint64_t size) : FAttachment(attachment), FLeft(size) {}
    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override {
        if (FLeft == 0 || FFailed) return 0;
        PffError error;
        // Asks for no more than what is left: with a capacity of 1 MiB and 300 bytes left, it
        // requests 300.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, FLeft));
        const ssize_t got = libpff_attachment_data_read_buffer(FAttachment, buffer, want, error.out());
        // A zero or negative return before the expected size is reached counts as a failure; every
        // later call returns 0 and complete() reports false.
        if (got <= 0) {
            FFailed = true;
            return 0;
        }
        FLeft -= static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    }
    bool complete() const override { return !FFailed; }

private:
    libpff_item_t* FAttachment;
    std::uint64_t FLeft;
    bool FFailed = false;
};

// The bytes of the unnamed copy, from its start.
class SpoolSource : public ByteSource {
public:
    explicit SpoolSource(int fd) : FFd(fd) {}
    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override {
        // pread reads at the source's own offset, so reading starts at byte 0 no matter where
        // Spool's writes left the file position.
        const ssize_t got = ::pread(FFd, buffer, capacity, static_cast<off_t>(FAt));
        if (got <= 0) return 0;
        FAt += static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    }

private:
    int FFd;
    std::uint64_t FAt = 0;
};

// One source, then another.
class ChainedSource : public ByteSource {
public:
    ChainedSource(ByteSource& first, ByteSource& second) : FFirst(first), FSecond(second) {}
    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override {
        if (!FFirstDone) {
            // The first read of 0 from the first source switches to the second for good.
            if (const std::size_t got = FFirst.read(buffer, capacity)) return got;
            FFirstDone = true;
        }
        return FSecond.read(buffer, capacity);
    }
    bool complete() const override { return FSecond.complete(); }

private:
    ByteSource& FFirst;
    ByteSource& FSecond;
    bool FFirstDone = false;
};

// Wraps the text in a MemorySource because scanText takes a ByteSource.
void ScanBytes(ContentSink& sink, std::string_view bytes) {
    MemorySource source(bytes);
    sink.scanText(source);
}

class StoreReader {
public:
    StoreReader(const std::string& displayName, ReadContext& context, unsigned depth)
        : FName(displayName), FContext(context), FDepth(depth) {}

    bool damaged() const { return FDamaged; }

    void readFolder(libpff_item_t* folder, const std::string& path, unsigned level) {
        if (FContext.sink.stopRequested()) return;
        PffError error;
        std::uint32_t identifier = 0;
        // The identifier is inserted only after it is read; a folder met a second time, or nested
        // deeper than 64 levels, stops the walk at that folder.
        if (libpff_item_get_identifier(folder, &identifier, error.out()) != 1 || !FFolders.insert(identifier).second ||
            level > kMaxFolderLevels) {
            FDamaged = true;  // a loop, or nesting no store has
            return;
        }
        std::string name;
        std::size_t size = 0;
        // The reported size counts the terminating NUL, so a size of 1 is an empty name; resizing
        // to strlen drops the NUL.
        if (libpff_folder_get_utf8_name_size(folder, &size, error.out()) == 1 && size > 1) {
            name.resize(size);
            if (libpff_folder_get_utf8_name(folder, reinterpret_cast<std::uint8_t*>(name.data()), size, error.out()) == 1) {
                name.resize(std::strlen(name.c_str()));
            } else {
                name.clear();
            }
        }
        // An unnamed folder adds no segment, so its messages are named under the parent's path.
        const std::string here = name.empty() ? path : path + " › " + name;
        int messages = 0;
        if (libpff_folder_get_number_of_sub_messages(folder, &messages, error.out()) != 1) {
            FDamaged = true;
            messages = 0;
        }
        // Messages are numbered from 1 in the member name, and a stop request is checked before
        // each one.
        for (int i = 0; i < messages && !FContext.sink.stopRequested(); ++i) {
            PffItem message;
            if (libpff_folder_get_sub_message(folder, i, message.out(), error.out()) != 1) {
                FDamaged = true;
                continue;
            }
            // Message depth comes from the store's depth, not the folder level, so folder nesting
            // does not count toward nesting limits.
            readMessage(message.get(), here + " › " + std::to_string(i + 1), FDepth + 1);
        }
        int folders = 0;
        if (libpff_folder_get_number_of_sub_folders(folder, &folders, error.out()) != 1) {
            FDamaged = true;
            folders = 0;
        }
        // The subfolder loop does not check for stop requests; each recursive readFolder returns
        // at entry once a stop is requested.
        for (int i = 0; i < folders; ++i) {
            PffItem sub;
            if (libpff_folder_get_sub_folder(folder, i, sub.out(), error.out()) != 1) {
                FDamaged = true;
                continue;
            }
            readFolder(sub.get(), here, level + 1);
        }
    }

private:
    void readMessage(libpff_item_t* message, const std::string& name, unsigned depth) {
        // The member stays open until after the attachments, so their members nest inside the
        // message's.
        FContext.sink.beginMember(name);
        std::string text;
        addEntries(message, text);
        PffError error;
        PffItem recipients;
        // A return of 0 means the message has no recipients and is not treated as damage; only -1
        // is.
        const int hasRecipients = libpff_message_get_recipients(message, recipients.out(), error.out());
        if (hasRecipients == 1) {
            addEntries(recipients.get(), text);
        } else if (hasRecipients == -1) {
            FDamaged = true;
        }
        // The message's properties and its recipients' properties are scanned together as one
        // text.
        ScanBytes(FContext.sink, text);
        int attachments = 0;
        // A failure to count attachments is treated as no attachments, without marking the store
        // damaged.
        if (libpff_message_get_number_of_attachments(message, &attachments, error.out()) != 1) attachments = 0;
        for (int i = 0; i < attachments && !FContext.sink.stopRequested(); ++i) {
            PffItem attachment;
            if (libpff_message_get_attachment(message, i, attachment.out(), error.out()) != 1) {
                FDamaged = true;
                continue;
            }
            readAttachment(attachment.get(), name, i + 1, depth);
        }
        FContext.sink.endMember();
    }

    void readAttachment(libpff_item_t* attachment, const std::string& messageName, int number, unsigned depth) {
        // The long file name is preferred, then the short one, then "attachment N" with N counting
        // from 1.
        std::string fileName = entryText(attachment, kAttachLongFileName);
        if (fileName.empty()) fileName = entryText(attachment, kAttachFileName);
        const std::string name = messageName + " › " + (fileName.empty() ? "attachment " + std::to_string(number) : fileName);
        PffError error;
        int type = 0;
        if (libpff_attachment_get_type(attachment, &type, error.out()) != 1) {
            FDamaged = true;
            return;
        }
        if (type == LIBPFF_ATTACHMENT_TYPE_ITEM) {
            PffItem attached;
            if (libpff_attachment_get_item(attachment, attached.out(), error.out()) == 1) {
                readMessage(attached.get(), name, depth + 1);
            } else {
                FDamaged = true;
            }
            return;
        }
        // Attachment types other than item and data are skipped without marking damage.
        if (type != LIBPFF_ATTACHMENT_TYPE_DATA) return;  // a reference to a file elsewhere
        size64_t size = 0;
        // Only -1 counts as failure here.
        if (libpff_attachment_get_data_size(attachment, &size, error.out()) == -1) {
            FDamaged = true;
            return;
        }
        FContext.sink.beginMember(name);
        AttachmentSource data(attachment, size);
        PeekableSource member(data);
        // readNested chooses how to read the attachment from its content; PeekableSource lets it
        // look at the leading bytes first.
        FContext.readNested(name, member, depth + 1);
        // A cut-short attachment marks only its own member incomplete, not the store.
        if (!data.complete()) FContext.sink.reportIncomplete(name);
        FContext.sink.endMember();
    }

    // The string value of property `id`, the first met; "" when none.
    std::string entryText(libpff_item_t* item, std::uint32_t id) {
        std::string found;
        forEachEntry(item, [&](libpff_record_entry_t* entry, std::uint32_t entryId, std::uint32_t valueType) {
            // The first non-empty string value with this id wins; a non-string entry with the id,
            // or an empty string, leaves the search open.
            if (!found.empty() || entryId != id) return;
            if (valueType == LIBPFF_VALUE_TYPE_STRING_ASCII || valueType == LIBPFF_VALUE_TYPE_STRING_UNICODE) {
                found = utf8(entry);
            }
        });
        return found;
    }

    // Every string and binary value of `item`, each ended by a line feed;
    // compressed RTF decompressed.
    void addEntries(libpff_item_t* item, std::string& text) {
        forEachEntry(item, [&](libpff_record_entry_t* entry, std::uint32_t entryId, std::uint32_t valueType) {
            if (valueType == LIBPFF_VALUE_TYPE_STRING_ASCII || valueType == LIBPFF_VALUE_TYPE_STRING_UNICODE) {
                text += utf8(entry);
                text += '\n';
                return;
            }
            if (valueType != LIBPFF_VALUE_TYPE_BINARY_DATA) return;
            PffError error;
            std::size_t size = 0;
            // Binary values that are empty or whose size cannot be read are skipped without
            // marking damage.
            if (libpff_record_entry_get_data_size(entry, &size, error.out()) != 1 || size == 0) return;
            std::string bytes(size, '\0');
            if (libpff_record_entry_get_data(entry, reinterpret_cast<std::uint8_t*>(bytes.data()), size, error.out()) != 1) {
                FDamaged = true;
                return;
            }
            if (entryId == kRtfCompressed) {
                // When decompression yields nothing, the compressed bytes are appended as they
                // are; otherwise the decoded size counts toward decodedBytes.
                if (auto rtf = DecompressRtf(bytes, FContext.limits.containerFloorBytes)) {
                    FContext.decodedBytes += rtf->text.size();
                    if (!rtf->complete) FDamaged = true;
                    bytes = std::move(rtf->text);
                }
            }
            text += bytes;
            text += '\n';
        });
    }

    std::string utf8(libpff_record_entry_t* entry) {
        PffError error;
        std::size_t size = 0;
        // The reported size includes the terminator; 0 means no value.
        if (libpff_record_entry_get_data_as_utf8_string_size(entry, &size, error.out()) != 1 || size == 0) return {};
        std::string value(size, '\0');
        if (libpff_record_entry_get_data_as_utf8_string(entry, reinterpret_cast<std::uint8_t*>(value.data()), size,
                                                        error.out()) != 1) {
            FDamaged = true;
            return {};
        }
        // Trims at the first NUL, dropping the terminator.
        value.resize(std::strlen(value.c_str()));
        return value;
    }

    template <class Visit>
    void forEachEntry(libpff_item_t* item, Visit&& visit) {
        PffError error;
        int sets = 0;
        // When the record sets cannot be counted, no entry of the item is visited.
        if (libpff_item_get_number_of_record_sets(item, &sets, error.out()) != 1) {
            FDamaged = true;
            return;
        }
        for (int s = 0; s < sets; ++s) {
            PffRecordSet set;
            int entries = 0;
            // An unreadable record set is skipped, and the remaining sets are still visited.
            if (libpff_item_get_record_set_by_index(item, s, set.out(), error.out()) != 1 ||
                libpff_record_set_get_number_of_entries(set.get(), &entries, error.out()) != 1) {
                FDamaged = true;
                continue;
            }
            for (int e = 0; e < entries; ++e) {
                PffRecordEntry entry;
                std::uint32_t entryType = 0;
                std::uint32_t valueType = 0;
                // An entry is skipped if any of its three reads fails.
                if (libpff_record_set_get_entry_by_index(set.get(), e, entry.out(), error.out()) != 1 ||
                    libpff_record_entry_get_entry_type(entry.get(), &entryType, error.out()) != 1 ||
                    libpff_record_entry_get_value_type(entry.get(), &valueType, error.out()) != 1) {
                    FDamaged = true;
                    continue;
                }
                visit(entry.get(), entryType, valueType);
            }
        }
    }

    const std::string& FName;
    ReadContext& FContext;
    unsigned FDepth;
    std::set<std::uint32_t> FFolders;  // the identifiers of the folders read
    bool FDamaged = false;
};

// Copies `source` into `fd`; false when it holds more than `limit` bytes or
// the copy cannot be written (what was copied stays in `fd`, a block not
// written in `unwritten`).
bool Spool(ByteSource& source, int fd, std::uint64_t limit, ReadContext& context, std::vector<std::uint8_t>& unwritten) {
    // One block buffer is reused for every read.
    std::vector<std::uint8_t> block(kBlockBytes);
    std::uint64_t copied = 0;
    for (;;) {
        // A stop returns false; ReadPst checks for the stop before treating the result as a
        // cut-short copy.
        if (context.sink.stopRequested()) return false;
        const std::size_t got = source.read(block.data(), block.size());
        if (got == 0) return true;
        // The limit is checked before writing. With a limit of 3 MiB, 3 MiB already copied and 1
        // more byte read, that block is not written.
        if (copied + got > limit || !WriteAll(fd, block.data(), got)) {
            // The unwritten block is kept so the raw scan in ReadPst can still include it.
            unwritten.assign(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
            return false;
        }
        copied += got;
    }
}

bool MatchesPst(std::string_view head) {
    // The first four bytes hold the signature, and the two-byte client mark sits at offset 8.
    if (head.size() < 10 || head.substr(0, 4) != "!BDN") return false;
    const std::string_view client = head.substr(8, 2);
    return client == "SM" || client == "SO" || client == "SA";
}

}  // namespace

void ReadPst(const std::string& displayName, PeekableSource& source, ReadContext& context, unsigned depth) {
    const UniqueFd spool = MakeUnnamedFile();
    std::vector<std::uint8_t> unwritten;
    // Spool runs only when an unnamed file could be made.
    const bool copied = spool && Spool(source, spool.get(), context.limits.maxSpoolBytes, context, unwritten);
    // A stop ends the read without reporting anything.
    if (context.sink.stopRequested()) return;
    if (!copied) {
        // Too large or no room to copy it: its bytes as they stand.
        context.sink.reportIncomplete(displayName);
        if (!spool) {
            // Spool never ran in this case, so the source is still unread and is scanned whole.
            context.sink.scanText(source);
            return;
        }
        // The copy, then the block that did not fit, then the rest.
        SpoolSource head(spool.get());
        const std::string_view block(reinterpret_cast<const char*>(unwritten.data()), unwritten.size());
        PrefixedSource rest(block, source);
        ChainedSource all(head, rest);
        context.sink.scanText(all);
        return;
    }
    PffFile file;
    PffItem root;
    PffError error;
    // libpff opens files by name, and /proc/self/fd gives the unnamed file one.
    if (!file.open("/proc/self/fd/" + std::to_string(spool.get())) ||
        libpff_file_get_root_folder(file.get(), root.out(), error.out()) != 1) {
        // Not a store libpff can read: its bytes as they stand.
        if (!context.tentative) context.sink.reportIncomplete(displayName);
        // The copy completed, so it holds the whole content from its first byte.
        SpoolSource bytes(spool.get());
        context.sink.scanText(bytes);
        return;
    }
    StoreReader reader(displayName, context, depth);
    // The root folder starts the path at the display name, at level 0.
    reader.readFolder(root.get(), displayName, 0);
    // source.complete() catches content that was cut short before it was copied.
    if (reader.damaged() || !source.complete()) context.sink.reportIncomplete(displayName);
}

// The dispatcher matches on the first 10 bytes at fixed offsets.
const ContentFormat kPstFormat{SignatureKind::FixedOffset, 10, MatchesPst, ReadPst};
