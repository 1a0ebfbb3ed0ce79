#include "formats/pdf/ContainedPdfReader.h"

#include "base/Failure.h"
#include "base/UnnamedFile.h"
#include "base/WriteAll.h"
#include "formats/pdf/PdfFrames.h"
#include "formats/pdf/PdfReader.h"
#include "formats/pdf/PdfTextProcess.h"
#include "io/PrefixedSource.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kCopyBlock = std::size_t{1} << 20;
constexpr std::size_t kHeaderWindow = 1024;

// The bytes of a file mapped for reading, for as long as this lives.
class MappedFile {
public:
    MappedFile(int fd, std::size_t size) : FSize(size) {
        if (size == 0) return;
        void* at = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (at == MAP_FAILED) throw Failure(std::string("Cannot map a temporary file: ") + std::strerror(errno));
        FBytes = static_cast<const char*>(at);
    }
    ~MappedFile() {
        if (FBytes) munmap(const_cast<char*>(FBytes), FSize);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    std::string_view bytes() const { return {FBytes ? FBytes : "", FSize}; }

private:
    const char* FBytes = nullptr;
    std::size_t FSize;
};

UniqueFd MemoryFile() {
    UniqueFd file(memfd_create("vantrel-pdf", MFD_CLOEXEC));
    if (!file) file = MakeUnnamedFile();
    if (!file) throw Failure(std::string("Cannot make a temporary file: ") + std::strerror(errno));
    return file;
}

}  // namespace

void ReadContainedPdf(const std::string& displayName, PeekableSource& source, ReadContext& context,
                      unsigned depth) {
    ContentSink& sink = context.sink;
    const UniqueFd file = MemoryFile();
    std::vector<std::uint8_t> block(kCopyBlock);
    std::size_t size = 0;
    bool whole = true;
    while (const std::size_t got = source.read(block.data(), block.size())) {
        if (!WriteAll(file.get(), block.data(), got)) throw Failure("Stream write error");
        size += got;
        if (size > kMaxPdfBytes) {
            whole = false;
            break;
        }
    }
    const std::uint64_t fileBytesBefore = context.fileBytesRead;
    if (depth == 0) context.fileBytesRead += size;
    if (!whole) {
        const MappedFile taken(file.get(), size);
        PrefixedSource rest(taken.bytes(), source);
        sink.scanText(rest);
        sink.reportIncomplete(displayName);
        return;
    }
    if (lseek(file.get(), 0, SEEK_SET) != 0) throw Failure(std::string("Cannot rewind a temporary file: ") + std::strerror(errno));

    PdfTextJob job{displayName, depth, context.tentative, context.limits, context.decodedBytes, fileBytesBefore};
    PdfTextProcess process(PdfTextArguments(job), file.get());
    // The time spent waiting for the process, in the frames' 100 ms slices:
    // what the reader does with the frames does not count.
    std::uint64_t waitedTenths = 0;
    const std::uint64_t patienceTenths = context.limits.pdfProcessSeconds * 10;
    const std::function<bool()> waitMore = [&] {
        return !sink.stopRequested() && ++waitedTenths < patienceTenths;
    };
    const bool finished = ReplayPdfFrames(process.output(), context, depth, waitMore);
    if (!finished) process.kill();
    process.wait();
    if (!finished && !sink.stopRequested()) sink.reportIncomplete(displayName);
}

const ContentFormat kPdfFormat{SignatureKind::FixedOffset, 5,
                               [](std::string_view head) { return head.starts_with("%PDF-"); }, ReadContainedPdf};
const ContentFormat kLenientPdfFormat{SignatureKind::Lenient, kHeaderWindow, LooksLikePdf, ReadContainedPdf};
