#include "formats/archive/ArchiveReader.h"

#include "formats/archive/ArchiveInput.h"
#include "formats/archive/ArchiveMemberSource.h"
#include "read/DecodeAllowance.h"
#include "formats/archive/CompressedStreamReader.h"
#include "formats/archive/TarResync.h"
#include "formats/archive/ZipDirectory.h"
#include "formats/document/DocumentPackage.h"
#include "read/RawContent.h"
#include "read/ReadContext.h"

#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct ArchiveFree {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchiveHandle = std::unique_ptr<archive, ArchiveFree>;

// Only the formats and filters that are read inside; a stream of a single
// compressed file is the raw format, offered only behind a compression
// signature since it accepts anything. Gzip and xz are decoded apart
// (ReadCompressedStream): libarchive drops the block it was filling when a
// stream breaks off. Its xz filter stays for what only it reads: the xz
// inside a 7z or a zip is the archive's own business.
void supportFilters(archive* a) {
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_xz(a);
    archive_read_support_filter_zstd(a);
    archive_read_support_filter_lz4(a);
}

ArchiveHandle newReader(ContainerKind kind) {
    ArchiveHandle handle(archive_read_new());
    if (!handle) return handle;
    archive* const a = handle.get();
    supportFilters(a);
    archive_read_support_format_zip_streamable(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_cpio(a);
    archive_read_support_format_ar(a);
    archive_read_support_format_iso9660(a);
    archive_read_support_format_7zip(a);
    if (kind == ContainerKind::CompressedStream) archive_read_support_format_raw(a);
    return handle;
}

std::string memberPath(archive_entry* entry) {
    if (const char* utf8 = archive_entry_pathname_utf8(entry)) return utf8;
    if (const char* native = archive_entry_pathname(entry)) return native;
    return "?";
}

const std::string kPathSeparator = " \xE2\x80\xBA ";

// Members without file-type bits (ar writes modes like 644, and so do some
// zip and cpio writers) are regular files.
bool isRegular(archive_entry* entry) {
    const auto type = archive_entry_filetype(entry);
    return type == AE_IFREG || type == 0;
}

// The index an ar archive keeps of its members' symbols, and its table of
// long names (libarchive shows each as a member): no member of their own.
bool isSymbolTable(archive* a, const std::string& path) {
    if ((archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_AR) return false;
    return path == "/" || path == "//" || path == "/SYM64/" || path == "__.SYMDEF" ||
           path == "__.SYMDEF SORTED";
}

// True when libarchive decodes a member's data to pass over it: inside a
// filter it decodes, in a 7z's solid stream, in a zip that does not say the
// member's packed size ahead of it. Elsewhere it passes over packed bytes.
bool skipDecodes(archive* a, archive_entry* entry) {
    const int format = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
    return archive_filter_count(a) > 1 || format == ARCHIVE_FORMAT_7ZIP ||
           (format == ARCHIVE_FORMAT_ZIP && !archive_entry_size_is_set(entry));
}

// How many header errors at one place end the walk: libarchive may skip a
// damaged member and find the next one, but must not spin.
constexpr int kMaxHeaderErrorsInRow = 16;

class ArchiveWalk {
public:
    // `packed`: the container's source.
    ArchiveWalk(const std::string& displayName, ReadContext& context, unsigned depth, archive* a,
                ArchiveInput& input, ByteSource& packed)
        : FName(displayName), FContext(context), FDepth(depth), FArchive(a), FInput(input),
          FPacked(packed), FPackage(context) {}

    // The archive's directory, read first, says it is a document package.
    void assumePackage() { FPackage.assumePackage(); }
    void walk();
    bool committed() const { return FCommitted; }
    // Where, in the bytes the format read, a tar is to be read on after a
    // header libarchive gave up on or took for damage (ReadTarAfterBadHeader);
    // -1 when it is not.
    la_int64_t resumeAt() const { return FResumeAt; }
    // Headers read, of members of every type.
    unsigned entries() const { return FEntries; }
    // Damaged, or ended by a limit.
    bool incomplete() const { return FIncomplete; }

private:
    // Returns false when the walk must end.
    bool readMember(archive_entry* entry);
    // True when a tar can be read on from `position` in the format's bytes:
    // uncompressed, from the bytes the input still holds; compressed, by
    // decoding it again from a source that can seek.
    bool canResumeAt(la_int64_t position);

    const std::string& FName;
    ReadContext& FContext;
    unsigned FDepth;
    archive* FArchive;
    ArchiveInput& FInput;
    ByteSource& FPacked;
    DocumentPackage FPackage;
    unsigned FEntries = 0;
    la_int64_t FResumeAt = -1;
    bool FCommitted = false;
    bool FIncomplete = false;
};

void ArchiveWalk::walk() {
    int errorsInRow = 0;
    la_int64_t errorPosition = -1;
    const auto tar = [&] {
        return (archive_format(FArchive) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR;
    };
    while (!FContext.sink.stopRequested()) {
        if (FContext.budgetSpent || EnclosingRoom(FContext, FContext.member) == 0) {
            FIncomplete = true;
            return;
        }
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(FArchive, &entry);
        FInput.rethrowPending();
        if (status == ARCHIVE_EOF) return;
        if (status == ARCHIVE_FATAL) {
            FIncomplete = true;
            FResumeAt = archive_filter_bytes(FArchive, 0);
            return;
        }
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN && tar()) {
            // A tar block that is no header (a size that is no number makes
            // the member's data one): from it on, the blocks up to the next
            // valid header are scanned raw, not passed over.
            const la_int64_t badBlock = archive_filter_bytes(FArchive, 0) - 512;
            if (FCommitted && badBlock >= 0 && canResumeAt(badBlock)) {
                FIncomplete = true;
                FResumeAt = badBlock;
                return;
            }
        }
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            // A damaged header: libarchive moves on to look for the next
            // one (a tar block by block), which may take many tries; only
            // tries that get no further end the walk.
            FIncomplete = true;
            const la_int64_t position = archive_filter_bytes(FArchive, 0);
            if (position != errorPosition) errorsInRow = 0;
            errorPosition = position;
            if (++errorsInRow >= kMaxHeaderErrorsInRow) return;
            continue;
        }
        errorsInRow = 0;
        ++FEntries;
        if (!isRegular(entry)) {
            // A device or a FIFO holds no data of its own; one that claims
            // some is named, as its bytes are not read. A folder's size is
            // that of its listing (iso 9660), a symbolic link's that of its
            // target (cpio, zip), which libarchive has read.
            const auto type = archive_entry_filetype(entry);
            const bool sizeIsItsOwn = type == AE_IFDIR || (type == AE_IFLNK && archive_entry_symlink(entry));
            if (!sizeIsItsOwn && archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
                FContext.sink.reportIncomplete(FName + kPathSeparator + memberPath(entry));
            }
            continue;
        }
        if (!readMember(entry)) return;
    }
}

bool ArchiveWalk::canResumeAt(la_int64_t position) {
    if (archive_filter_count(FArchive) == 1) return FInput.holds(static_cast<std::uint64_t>(position));
    return FPacked.randomAccessSize().has_value();
}

bool ArchiveWalk::readMember(archive_entry* entry) {
    // A single compressed file is the container's content itself.
    const bool single = archive_format(FArchive) == ARCHIVE_FORMAT_RAW;
    const std::string path = single ? std::string() : memberPath(entry);
    const std::string name = single ? FName : FName + kPathSeparator + path;
    if (archive_entry_is_encrypted(entry)) {
        // A header that says its data is encrypted is the container's: its
        // bytes are not read raw (they would give chance addresses).
        if (!FCommitted) {
            FCommitted = true;
            FInput.commit();
        }
        FContext.sink.reportIncomplete(name);
        return true;
    }
    if (isSymbolTable(FArchive, path)) return true;
    ArchiveMemberSource data(FArchive, FInput, FContext);
    PeekableSource member(data);
    const std::string_view head = member.peek(kContainerHeadBytes);
    if (head.empty() && !data.complete()) {
        // Nothing of this member decoded: content that only looked like a
        // container fails here, before a single member was shown.
        if (data.cut() && skipDecodes(FArchive, entry)) data.passOver();
        if (data.outerSpent()) {
            FIncomplete = true;
            return false;
        }
        FIncomplete = FIncomplete || data.damaged() || data.cut();
        return !FContext.sink.stopRequested();
    }
    if (!FCommitted) {
        FCommitted = true;
        FInput.commit();
    }
    if (!single) FContext.sink.beginMember(name);
    FPackage.noteMember(path, head);
    const bool zip = (archive_format(FArchive) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
    {
        const MemberScope scope(FContext, data.frame());
        if (FPackage.isPackage() && LooksLikeXml(head)) {
            ReadPackageXmlPart(name, member, FContext);
        } else if (zip && LooksLikeXml(head)) {
            FPackage.readUndecidedXmlPart(name, member, FDepth + 1);
        } else {
            FContext.readNested(name, member, FDepth + 1);
        }
    }
    data.drain();
    if (data.cut() && skipDecodes(FArchive, entry)) data.passOver();
    if (!single) FContext.sink.endMember();
    if (data.damaged() || data.cut()) FIncomplete = true;
    // A member that reached its own limit ends alone (what is found inside
    // it shares that limit); one around it ends the container too.
    if (data.outerSpent() || EnclosingRoom(FContext, FContext.member) == 0) {
        FIncomplete = true;
        return false;
    }
    return true;
}

// A compressed tar read from a source that can seek goes on after a header
// libarchive gave up on: the stream is decoded again from its first byte,
// as one raw file, and read from `position` (in the decoded bytes) on.
void readDecodedTarAfterBadHeader(const std::string& displayName, PeekableSource& source,
                                  ReadContext& context, unsigned depth, std::uint64_t position) {
    ArchiveInput input(source, context, false);
    if (!input.useRandomAccess(std::size_t{64} << 10)) return;
    ArchiveHandle handle(archive_read_new());
    if (!handle) return;
    supportFilters(handle.get());
    archive_read_support_format_raw(handle.get());
    if (input.open(handle.get()) != ARCHIVE_OK) return;
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(handle.get(), &entry);
    input.rethrowPending();
    if (status != ARCHIVE_OK) return;
    ArchiveMemberSource data(handle.get(), input, context);
    std::vector<std::uint8_t> skipped(16384);
    for (std::uint64_t left = position; left > 0;) {
        const std::size_t got =
            data.read(skipped.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, skipped.size())));
        if (got == 0) return;
        left -= got;
    }
    ReadTarAfterBadHeader(displayName, data, context, depth);
}

}  // namespace

void ReadArchive(const std::string& displayName, PeekableSource& source, ReadContext& context,
                 unsigned depth, ContainerKind kind) {
    const std::string_view head = source.peek(kContainerHeadBytes);
    const bool checked = SignatureIsChecked(head);
    if (kind == ContainerKind::CompressedStream && head.starts_with("\x1F\x8B")) {
        ReadCompressedStream(displayName, source, context, depth, checked, StreamCodec::Gzip);
        return;
    }
    if (kind == ContainerKind::CompressedStream && head.starts_with(kXzMagic)) {
        ReadCompressedStream(displayName, source, context, depth, checked, StreamCodec::Xz);
        return;
    }
    // A zip that can seek tells from its directory whether it is a document
    // package; one that cannot learns it when the marker member comes.
    const bool package = kind == ContainerKind::Archive && head.starts_with("PK\x03\x04") &&
                         ZipDirectoryMarksPackage(source, context);
    ArchiveInput input(source, context, depth == 0);
    ArchiveHandle handle = newReader(kind);
    bool opened = false;
    bool spoolCut = false;
    if (kind == ContainerKind::SevenZip && !input.spool(context.limits.maxSpoolBytes)) {
        spoolCut = true;
    } else if (handle && input.open(handle.get()) == ARCHIVE_OK) {
        // Behind a compression signature the raw format accepts anything,
        // so the stream only counts as opened when a filter decoded it.
        opened = kind != ContainerKind::CompressedStream || archive_filter_count(handle.get()) > 1;
    }
    bool committed = false;
    bool incomplete = spoolCut;
    ByteSource* afterBadHeader = nullptr;
    la_int64_t decodedAfterBadHeader = -1;
    if (opened) {
        ArchiveWalk walk(displayName, context, depth, handle.get(), input, source);
        if (package) walk.assumePackage();
        walk.walk();
        committed = walk.committed();
        incomplete = incomplete || walk.incomplete();
        // A container whose header checks out lists one member at least
        // (an iso 9660 image its root folder), unless it is an empty 7z;
        // one cut before its directory reads as empty (and an image cut
        // to its zero-filled system area even as an empty tar).
        if (checked && kind != ContainerKind::SevenZip && walk.entries() == 0) incomplete = true;
        // A tar can go on after a header libarchive gave up on: one read as
        // it stands from the bytes libarchive held, a compressed one by
        // decoding it again where the source can seek (elsewhere the bytes
        // after the header are lost).
        const bool tar = (archive_format(handle.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR;
        if (committed && tar && walk.resumeAt() >= 0) {
            if (archive_filter_count(handle.get()) == 1) {
                afterBadHeader = input.restFrom(static_cast<std::uint64_t>(walk.resumeAt()));
            } else {
                decodedAfterBadHeader = walk.resumeAt();
            }
        }
    }
    if (context.sink.stopRequested()) return;
    if (!committed && input.canReplay()) {
        handle.reset();  // libarchive's buffers go before the raw read
        PeekableSource raw(input.replay());
        ReadRawContent(raw, context.sink);
        // Bytes that only looked like a container are content like any
        // other; a container whose own header checks out is damaged.
        if (spoolCut || !input.replay().complete() || (checked && (!opened || incomplete))) {
            context.sink.reportIncomplete(displayName);
        }
        return;
    }
    if (!committed) {
        // Too much was pulled to be kept: the rest is still read raw.
        handle.reset();
        ReadRawContent(source, context.sink);
    }
    if (incomplete || !committed) context.sink.reportIncomplete(displayName);
    if (afterBadHeader) {
        handle.reset();
        ReadTarAfterBadHeader(displayName, *afterBadHeader, context, depth);
    } else if (decodedAfterBadHeader >= 0 && !context.sink.stopRequested()) {
        handle.reset();
        readDecodedTarAfterBadHeader(displayName, source, context, depth,
                                     static_cast<std::uint64_t>(decodedAfterBadHeader));
    }
}

const ContentFormat kArchiveFormat{
    SignatureKind::FixedOffset, kContainerHeadBytes,
    [](std::string_view head) { return ContainerKindOf(head) != ContainerKind::None; },
    [](const std::string& displayName, PeekableSource& source, ReadContext& context, unsigned depth) {
        ReadArchive(displayName, source, context, depth,
                    ContainerKindOf(source.peek(kContainerHeadBytes)));
    }};
