// vantrel-cli: the extraction engine without a window.
#include "CliOptions.h"
#include "filter/PlausibleAddressFilter.h"
#include "match/ExclusionList.h"
#include "run/ExtractionRun.h"
#include "base/Failure.h"
#include "write/ResultFileWriter.h"
#include "merge/ResultMerge.h"
#include "run/RunSummary.h"
#include "TerminalObserver.h"
#include "base/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// `-o -`: the sorted result goes to standard output in the result file's format.
void writeToStandardOutput(const std::string&, const std::vector<std::string_view>& entries) {
    if (!WriteEntries(STDOUT_FILENO, entries)) throw Failure(FailureKind::StreamWriteError, {});
}

// The whole text of the list of files `name` ("-": standard input).
std::string readFileList(const std::string& name) {
    UniqueFd owned;
    int fd = STDIN_FILENO;
    if (name != "-") {
        owned = UniqueFd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
        fd = owned.get();
    }
    std::string text;
    char block[65536];
    for (ssize_t got = 0; fd >= 0;) {
        got = ::read(fd, block, sizeof block);
        if (got > 0) {
            text.append(block, static_cast<std::size_t>(got));
        } else if (got == 0) {
            return text;
        } else if (errno != EINTR) {
            break;
        }
    }
    throw Failure(FailureKind::CannotReadFileList, {.file = name, .systemError = errno});
}

// The names to read: the arguments, "-" as standard input, then the list's.
std::vector<std::string> inputNames(const CliOptions& options) {
    std::vector<std::string> names;
    for (const std::string& file : options.files) names.push_back(file == "-" ? "/dev/stdin" : file);
    if (options.filesFrom) {
        for (std::string& name : SplitFileList(readFileList(*options.filesFrom), options.nulSeparated)) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

int runExtraction(const CliOptions& options) {
    TerminalObserver observer(::isatty(STDERR_FILENO) == 1);
    // Such a fragment is almost surely a mistake (a list pasted with commas,
    // a blank typed in); it does no harm, so the run goes on.
    for (const std::string& fragment : options.fragments) {
        if (ExclusionList::holdsNonAddressCharacter(fragment)) {
            observer.showMessage("Warning: the fragment \"" + fragment +
                                 "\" holds a character no address can hold; it matches nothing.");
        }
    }
    // The one place where a failure reaches the user.
    try {
        const ExclusionList exclusions(options.fragments);
        const bool toStandardOutput = options.resultFileName == "-";
        // The writer of standard output ignores the name; the summary shows it.
        const std::string resultName = toStandardOutput ? "standard output" : options.resultFileName;
        ExtractionRun run(inputNames(options), exclusions, [&] { return resultName; }, observer,
                          std::chrono::milliseconds(100),
                          toStandardOutput ? ResultWriter(writeToStandardOutput) : ResultWriter(),
                          !options.raw);
        std::optional<PlausibleAddressFilter> plausible;
        if (options.plausible) plausible.emplace();
        run.setExtras({plausible ? &*plausible : nullptr, options.addressReport, options.fileReport, false});
        if (!toStandardOutput) run.refuseAsInput(options.resultFileName);
        if (options.memoryBudget) run.setMemoryBudget(*options.memoryBudget);
        if (toStandardOutput) {
            run.setStreamedWriter([](const std::string&, const std::function<bool(int)>& writeText) {
                if (!writeText(STDOUT_FILENO)) throw Failure(FailureKind::StreamWriteError, {});
            });
        }
        run.execute();
        return run.readEverything() ? kExitSuccess : kExitPartlyRead;
    } catch (...) {
        observer.showMessage(FailureDisplayText(CurrentFailureText()));
    }
    return kExitFailure;
}

// --merge: the shards' merged result, with the summary a run shows.
int runMerge(const CliOptions& options) {
    TerminalObserver observer(::isatty(STDERR_FILENO) == 1);
    try {
        const std::vector<std::string> names = inputNames(options);
        std::size_t count = 0;
        const bool toStandardOutput = options.resultFileName == "-";
        if (toStandardOutput) {
            ResultMerge merge(names, AddressCollator::userLocaleId());
            if (!merge.empty() && !merge.writeTo(STDOUT_FILENO)) throw Failure(FailureKind::StreamWriteError, {});
            count = merge.count();
        } else {
            count = MergeResultFiles(names, options.resultFileName);
        }
        const std::string summary =
            RunSummaryText(count, toStandardOutput ? "standard output" : options.resultFileName, false, {}, {});
        if (!summary.empty()) observer.ShowSummary(summary);
        return kExitSuccess;
    } catch (...) {
        observer.showMessage(FailureDisplayText(CurrentFailureText()));
    }
    return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGXFSZ, SIG_IGN);  // past a file-size limit a write fails and is reported, not fatal
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const CliParse parse = ParseCliArguments(arguments);
    if (!parse.options) {
        std::fprintf(stderr, "vantrel-cli: %s\n%s", parse.error.c_str(), kCliUsage);
        return kExitUsage;
    }
    if (parse.options->help) {
        std::fputs(kCliUsage, stdout);
        return kExitSuccess;
    }
    if (parse.options->version) {
        std::printf("vantrel-cli %s\n", VANTREL_VERSION);
        return kExitSuccess;
    }
    return parse.options->merge ? runMerge(*parse.options) : runExtraction(*parse.options);
}
