#include "write/ResultFileWriter.h"

#include "write/FileAttributeCopy.h"
#include "base/Failure.h"
#include "base/ParallelParts.h"
#include "write/BlockWriter.h"
#include "base/UnnamedFile.h"
#include "base/WriteAll.h"
#include "write/ResultDestination.h"
#include "write/TemporaryFile.h"
#include "write/TerminationCleanup.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

namespace {

off_t textSize(const std::vector<std::string_view>& entries) {
    std::uint64_t size = 0;
    for (const std::string_view entry : entries) size += entry.size() + 2;
    return static_cast<off_t>(size);
}

[[noreturn]] void failWrite() { throw Failure(FailureKind::StreamWriteError, {}); }

// The temporary file could not be made beside a file we may write: a folder
// we may not write, or one seen through a read-only mount.
bool folderRefused(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// The new file could not take the old one's name: the old one is a mount
// point (EBUSY, EXDEV), or a sticky folder keeps it for its owner (EPERM).
bool renameRefused(int error) { return error == EBUSY || error == EXDEV || error == EPERM || error == EACCES; }

// Writes the text to a new file beside the destination, which then takes its
// place: a failed write leaves an existing file as it was. Returns false,
// having changed nothing, where the existing file cannot be replaced so or
// would lose what writing into it keeps: other hard links, an owner we may
// not give, attributes the new file cannot get. Throws as WriteResultFile.
// A text that cannot be written twice (`once`) never takes that way back
// once written: a refused replacement then fails as the creation would.
bool replaceWhole(const std::string& name, const ResultDestination& destination,
                  const ResultTextWriter& writeText, bool once) {
    if (destination.folder() < 0 || (destination.exists() && destination.status().st_nlink > 1)) return false;
    TemporaryFile temporary(destination.folder(), destination.baseName());
    if (temporary.fd() < 0) {
        if (destination.exists() && folderRefused(temporary.error())) return false;
        throw CannotCreateFile(name, temporary.error());
    }
    if (destination.exists() && !CopyFileAttributes(destination.file(), destination.status(), temporary.fd())) {
        return false;
    }
    if (!writeText(temporary.fd()) || ::fsync(temporary.fd()) != 0 || temporary.close() != 0) failWrite();
    const int error = temporary.replace(destination.baseName());
    if (error == 0) return true;
    if (destination.exists() && renameRefused(error) && !once) return false;
    throw CannotCreateFile(name, error);
}

// Copies what is left of `from` to `to`; false when a read or write fails.
bool copyAll(int from, int to) {
    std::string block(std::size_t{1} << 20, '\0');
    for (;;) {
        const ssize_t got = ::read(from, block.data(), block.size());
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (!WriteOutputBlock(to, std::string_view(block.data(), static_cast<std::size_t>(got)))) return false;
    }
}

// Writes over an existing regular file `size` bytes that `copyText(fd)`
// writes. With the cleanup signals held off, its new size is reserved first,
// so a full disk or a size limit fails before the old text is touched (where
// the file system cannot reserve, the text is written without that promise),
// the text goes in and the file is cut to it: an interrupt leaves the old
// text or the new, never a mix.
void copyInPlace(ResultDestination& destination, off_t size, const ResultTextWriter& copyText) {
    const int fd = destination.file();
    {
        const TerminationHold hold;
        // Blocks are reserved with the size left as it was, so a process
        // killed (SIGKILL) during the copy leaves the new text's beginning
        // over the rest of the old text, never the old text followed by zero
        // bytes. A size limit is then only met by the writes: checked here.
        rlimit limit{};
        int reserved = ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
                               static_cast<rlim_t>(size) > limit.rlim_cur
                           ? EFBIG
                           : 0;
        while (reserved == 0 && size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0) {
            reserved = errno == EINTR ? 0 : errno;
            if (reserved != 0) break;
        }
        if (reserved != 0 && reserved != EOPNOTSUPP && reserved != ENOSYS) {
            // Cutting to the old size lets go of blocks reserved past it.
            static_cast<void>(::ftruncate(fd, destination.status().st_size));
            failWrite();
        }
        if (!copyText(fd) || ::ftruncate(fd, size) != 0) failWrite();
    }
    if (::fsync(fd) != 0 || destination.closeFile() != 0) failWrite();
}

// Writes over an existing regular file: the whole text is made first in an
// unnamed temporary file, where making it may take its time and may be
// interrupted, then copied in (copyInPlace). Where the temporary file cannot
// be had or filled, a text that is whole in memory already (`size` known)
// is written from there the same way; one made while it goes out cannot be.
void writeInPlace(ResultDestination& destination, const ResultTextWriter& writeText, std::optional<off_t> size) {
    const UniqueFd spool = MakeUnnamedFile();
    if (!spool || !writeText(spool.get())) {
        if (!size) failWrite();
        copyInPlace(destination, *size, writeText);
        return;
    }
    const off_t spooled = ::lseek(spool.get(), 0, SEEK_CUR);
    if (spooled < 0 || ::lseek(spool.get(), 0, SEEK_SET) != 0) failWrite();
    copyInPlace(destination, spooled, [&spool](int fd) { return copyAll(spool.get(), fd); });
}

// Opens the destination and writes the text there: directly to a device or
// FIFO, else replacing the file whole, else through `inPlace`.
void writeResult(const std::string& name, const ResultTextWriter& writeText, bool once,
                 const std::function<void(ResultDestination&)>& inPlace) {
    if (name.empty()) throw CannotCreateFile(name, ENOENT);
    ResultDestination destination(name);
    if (destination.exists() && !S_ISREG(destination.status().st_mode)) {
        // A device or a FIFO: there is nothing to replace.
        if (!writeText(destination.file()) || destination.closeFile() != 0) failWrite();
        return;
    }
    // What a run killed while writing here left beside the file goes first.
    if (destination.folder() >= 0) TemporaryFile::RemoveLeftoverFiles(destination.folder(), destination.baseName());
    if (!replaceWhole(name, destination, writeText, once)) inPlace(destination);
    destination.keep();
}

}  // namespace

bool WriteEntries(int fd, const std::vector<std::string_view>& entries) {
    // About 1 MiB of text a block.
    constexpr std::size_t kEntriesPerBlock = std::size_t{1} << 15;
    const bool written = WriteItemsInOrder(
        fd, entries.size(), WorkerCountFor(entries.size()), kEntriesPerBlock,
        [&entries](std::string& text, std::size_t, std::size_t first, std::size_t end) {
            // Each entry is fetched a few ahead, so the copy seldom waits.
            constexpr std::size_t kAhead = 16;
            for (std::size_t i = first; i < end; ++i) {
                if (i + kAhead < end) __builtin_prefetch(entries[i + kAhead].data());
                text.append(entries[i]);
                text.append("\r\n");
            }
        });
    return written && (!entries.empty() || WriteOutputBlock(fd, {}));
}

void WriteResultFile(const std::string& name, const std::vector<std::string_view>& entries) {
    const ResultTextWriter writeText = [&entries](int fd) { return WriteEntries(fd, entries); };
    writeResult(name, writeText, false, [&](ResultDestination& destination) {
        writeInPlace(destination, writeText, textSize(entries));
    });
}

void CheckResultFileCanBeWritten(const std::string& name) {
    if (name.empty()) throw CannotCreateFile(name, ENOENT);
    const ResultDestination destination(name);
    if (destination.folder() < 0 || (destination.exists() && !S_ISREG(destination.status().st_mode))) return;
    const TemporaryFile temporary(destination.folder(), destination.baseName());
    // An existing file in a folder we may not write is written in place.
    if (temporary.fd() < 0 && !(destination.exists() && folderRefused(temporary.error()))) {
        throw CannotCreateFile(name, temporary.error());
    }
}

void WriteStreamedResultFile(const std::string& name, const ResultTextWriter& writeText) {
    writeResult(name, writeText, true, [&](ResultDestination& destination) {
        writeInPlace(destination, writeText, std::nullopt);
    });
}
