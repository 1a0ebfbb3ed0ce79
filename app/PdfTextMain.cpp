// vantrel-pdf-text: reads one PDF from standard input for a running vantrel
// or vantrel-cli, in a process of its own so that nothing Poppler does can
// end theirs, and writes what it finds to standard output as frames
// (PdfFrames.h). Not meant to be run by hand:
//
//   vantrel-pdf-text NAME DEPTH TENTATIVE DECODED READ LIMITS... <pdf
#include "formats/pdf/PdfFrames.h"
#include "formats/pdf/PdfReader.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#if defined(__SANITIZE_ADDRESS__)
#define VANTREL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTREL_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

// Standard input as a byte source.
class InputSource : public ByteSource {
public:
    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override {
        for (;;) {
            const ssize_t got = ::read(0, buffer, capacity);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) {
                FFailed = true;
                return 0;
            }
        }
    }
    bool complete() const override { return !FFailed; }

private:
    bool FFailed = false;
};

// An embedded file goes back to the running program, which reads inside it.
void SendNested(const std::string& displayName, PeekableSource& source, ReadContext& context, unsigned) {
    static_cast<PdfFrameSink&>(context.sink).sendNested(displayName, source);
}

void Limit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit limit{soft, hard};
    setrlimit(resource, &limit);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const PdfTextJob job = ParsePdfTextArguments({argv + 1, argv + argc});
        const ContentLimits& limits = job.limits;
        // Past the soft CPU limit SIGXCPU ends the process, past the hard
        // one SIGKILL; it leaves no core behind.
        Limit(RLIMIT_CPU, limits.pdfProcessSeconds, limits.pdfProcessSeconds + 1);
        Limit(RLIMIT_CORE, 0, 0);
#ifndef VANTREL_ADDRESS_SANITIZER
        // (AddressSanitizer reserves far more address space than it uses.)
        Limit(RLIMIT_AS, limits.pdfProcessMemoryBytes, limits.pdfProcessMemoryBytes);
#endif
        PdfFrameSink sink(1);
        InputSource input;
        PeekableSource source(input);
        ReadContext context{sink, limits, true, SendNested};
        context.tentative = job.tentative;
        context.decodedBytes = job.decodedBytes;
        context.fileBytesRead = job.fileBytesRead;
        ReadPdf(job.displayName, source, context, job.depth);
        sink.finished(context);
        return 0;
    } catch (const std::exception&) {
        return 1;
    }
}
