// vantrel-cli: the extraction engine without a window.
#include "CliOptions.h"
#include "ExclusionList.h"
#include "ExtractionRun.h"
#include "Failure.h"
#include "ResultFileWriter.h"
#include "TerminalObserver.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <new>

namespace {

// `-o -`: the sorted result goes to standard output in the result file's format.
void writeToStandardOutput(const std::string&, const std::vector<std::string_view>& entries) {
    if (!WriteEntries(STDOUT_FILENO, entries)) throw Failure("Stream write error");
}

int runExtraction(const CliOptions& options) {
    const ExclusionList exclusions(options.fragments);
    TerminalObserver observer(::isatty(STDERR_FILENO) == 1);
    ResultWriter writer;
    if (options.resultFileName == "-") writer = writeToStandardOutput;
    ExtractionRun run(options.files, exclusions, [&] { return options.resultFileName; }, observer,
                      std::chrono::milliseconds(100), writer);
    // The one place where a failure of the run reaches the user.
    try {
        run.execute();
        return 0;
    } catch (const Failure& failure) {
        observer.clearStatus();
        std::fprintf(stderr, "%s\n", FailureDisplayText(failure.what()).c_str());
    } catch (const std::bad_alloc&) {
        observer.clearStatus();
        std::fprintf(stderr, "%s\n", FailureDisplayText("Out of memory").c_str());
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGXFSZ, SIG_IGN);  // past a file-size limit a write fails and is reported, not fatal
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const CliParse parse = ParseCliArguments(arguments);
    if (!parse.options) {
        std::fprintf(stderr, "vantrel-cli: %s\n%s", parse.error.c_str(), kCliUsage);
        return 2;
    }
    if (parse.options->help) {
        std::fputs(kCliUsage, stdout);
        return 0;
    }
    if (parse.options->version) {
        std::printf("vantrel-cli %s\n", VANTREL_VERSION);
        return 0;
    }
    return runExtraction(*parse.options);
}
