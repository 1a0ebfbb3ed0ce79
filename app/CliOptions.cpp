/*
 * Turns the arguments after the program name into CliOptions in one pass, then checks which
 * combinations of options are allowed. A CliParse holds either the options or the text of the
 * usage error. ParseMemorySize serves --memory and SplitFileList serves --files-from, while
 * kCliUsage is the help text printed for -h and after a usage error.
 */
#include "CliOptions.h"

#include "match/ExclusionList.h"

#include <algorithm>
#include <cstdint>

// The exit statuses listed at its end are the 0 to 3 of kExitSuccess, kExitFailure, kExitUsage and
// kExitPartlyRead in CliOptions.h.
const char* const kCliUsage =
    "Usage: vantrel-cli [OPTION]... -o RESULT [FILE]...\n"
    "  or:  vantrel-cli --merge -o RESULT [SHARD]...\n"
    "Pulls the e-mail addresses out of every FILE (and every file named in LIST)\n"
    "and writes each once, whatever its letter case, to RESULT (- for standard\n"
    "output): one address a line, each line ended by CR LF, sorted by the locale's\n"
    "collation (LC_COLLATE; LC_ALL overrides it, LANG stands in) ignoring case.\n"
    "Archives, compressed files, documents, PDFs and mail are read inside; a folder\n"
    "stands for every regular file below it; - reads standard input. A FILE that\n"
    "does not exist stops the run before any file is read; one that cannot be read\n"
    "is skipped and named in the summary.\n"
    "\n"
    "  -x, --exclude FRAGMENT  leave out addresses containing FRAGMENT (letter case\n"
    "                          ignored); may repeat; replaces the default fragments\n"
    "                          abuse, spam and .gov; a FRAGMENT holding a character\n"
    "                          no address can hold (a blank, a comma) matches\n"
    "                          nothing, and a warning says so\n"
    "      --no-exclude        keep every address\n"
    "  -o, --output RESULT     the result file\n"
    "      --raw               read every file as raw bytes only\n"
    "      --plausible         only addresses with a real domain: each match is\n"
    "                          cut to the address (no trailing full stop, bracket\n"
    "                          or backtick) and kept only when it is well formed\n"
    "                          and its domain ends in a public suffix\n"
    "      --report FILE       write a CSV of each address: how often it was\n"
    "                          matched and the file, member or PDF page it was\n"
    "                          first seen in\n"
    "      --file-report FILE  write a CSV of each file and member read: matches,\n"
    "                          new addresses, excluded, not plausible, status\n"
    "      --memory SIZE       the most the list of addresses may hold in memory\n"
    "                          (suffix K, M or G); past it, it is kept in temporary\n"
    "                          files in TMPDIR, with the same result. Default: a\n"
    "                          quarter of the physical memory, at least 256M\n"
    "      --merge             merge result files written by vantrel-cli (SHARD...,\n"
    "                          and those named in LIST) into RESULT, as one run\n"
    "                          over all their inputs would have written it: each\n"
    "                          address once, in the form of the earliest SHARD;\n"
    "                          run it under the locale the shards were written in\n"
    "      --files-from LIST   also read the files named in LIST (- for standard\n"
    "                          input), one name per line; FILE may then be left out\n"
    "  -0, --null              names in LIST end with a NUL byte, not a line break\n"
    "      --progress          show the status line on standard error even when it\n"
    "                          is not a terminal (on a terminal it always shows:\n"
    "                          bytes read of the total, percent, rate, time left,\n"
    "                          addresses so far and the file being read, then\n"
    "                          Saving... with its own percent)\n"
    "  -q, --quiet             no status line and no summary; warnings and\n"
    "                          failures are still told\n"
    "  -h, --help              show this help and exit\n"
    "      --version           show the version and exit\n"
    "\n"
    "Exit status: 0 on success (also when nothing was found), 1 on a failure,\n"
    "2 on a usage error, 3 when some file could not be read, or not in full (the\n"
    "summary names them; what was found is written all the same).\n";

namespace {

// Splits "--name=value"; leaves `value` empty and returns false without '='.
bool splitLong(const std::string& argument, std::string& name, std::string& value) {
    // Splits at the first '=', so "--exclude=a=b" gives the name "--exclude" and the value "a=b",
    // and "--output=" returns true with an empty value.
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos) {
        name = argument;
        return false;
    }
    name = argument.substr(0, equals);
    value = argument.substr(equals + 1);
    return true;
}

}  // namespace

CliParse ParseCliArguments(const std::vector<std::string>& arguments) {
    CliOptions options;
    // Kept apart from options.fragments so that the checks after the loop can see whether -x or
    // --no-exclude came, and add the default fragments only when neither did.
    bool excludeGiven = false;
    bool noExclude = false;
    bool outputGiven = false;
    // Set by "--": every argument after it is a file, even one that starts with '-'.
    bool onlyFiles = false;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" (standard input) and an empty argument are files, not options.
        if (onlyFiles || argument == "-" || argument.empty() || argument[0] != '-') {
            options.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            onlyFiles = true;
            continue;
        }
        std::string name;
        std::string value;
        bool hasValue = false;
        if (argument.rfind("--", 0) == 0) {
            hasValue = splitLong(argument, name, value);
        } else {
            // A short option is its first two characters and the rest is its value, so "-xabuse"
            // is -x with "abuse", while "-qv" is -q with the value "v" and is rejected below as an
            // unknown option.
            name = argument.substr(0, 2);
            if (argument.size() > 2) {
                value = argument.substr(2);
                hasValue = true;
            }
        }
        // Only these options take a value; any other option given with one, such as "--quiet=1",
        // is an unknown option.
        const bool takesValue = name == "-x" || name == "--exclude" || name == "-o" ||
                                name == "--output" || name == "--files-from" || name == "--report" ||
                                name == "--file-report" || name == "--memory";
        if (takesValue && !hasValue) {
            // A separate value is the next argument whatever it looks like, so "-o -" names
            // standard output and "-x --raw" excludes the fragment "--raw".
            if (i + 1 >= arguments.size()) return {std::nullopt, "option " + name + " needs a value"};
            value = arguments[++i];
        } else if (!takesValue && hasValue) {
            return {std::nullopt, "unknown option " + argument};
        }

        if (name == "-x" || name == "--exclude") {
            // -x may repeat, and each fragment is added in the order given.
            options.fragments.push_back(value);
            excludeGiven = true;
        } else if (name == "--no-exclude") {
            noExclude = true;
        } else if (name == "-o" || name == "--output") {
            // -o, --files-from and each report may come only once; --memory may repeat, and the
            // last one counts.
            if (outputGiven) return {std::nullopt, "the result file is given twice"};
            options.resultFileName = value;
            outputGiven = true;
        } else if (name == "--files-from") {
            if (options.filesFrom) return {std::nullopt, "--files-from is given twice"};
            options.filesFrom = value;
        } else if (name == "--memory") {
            options.memoryBudget = ParseMemorySize(value);
            if (!options.memoryBudget) return {std::nullopt, "invalid memory size '" + value + "'"};
        } else if (name == "-0" || name == "--null") {
            options.nulSeparated = true;
        } else if (name == "--raw") {
            options.raw = true;
        } else if (name == "--merge") {
            options.merge = true;
        } else if (name == "--plausible") {
            options.plausible = true;
        } else if (name == "-q" || name == "--quiet") {
            options.quiet = true;
        } else if (name == "--progress") {
            options.progress = true;
        } else if (name == "--report" || name == "--file-report") {
            std::string& report = name == "--report" ? options.addressReport : options.fileReport;
            if (!report.empty()) return {std::nullopt, name + " is given twice"};
            // An empty report name is refused here because an empty addressReport or fileReport
            // means that no report is written.
            if (value.empty()) return {std::nullopt, "option " + name + " needs a file name"};
            report = value;
        } else if (name == "-h" || name == "--help") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else {
            return {std::nullopt, "unknown option " + argument};
        }
    }

    // Help and version skip every check below, so "-h" alone succeeds without -o; an unknown
    // option or a missing value met in the loop still fails first.
    if (options.help || options.version) return {options, {}};
    if (excludeGiven && noExclude) return {std::nullopt, "-x and --no-exclude exclude each other"};
    if (options.quiet && options.progress) return {std::nullopt, "--quiet and --progress exclude each other"};
    // A merge reads finished result files, so options that filter addresses or govern reading
    // inputs are refused with it.
    if (options.merge && (excludeGiven || noExclude || options.raw || options.plausible || options.memoryBudget)) {
        return {std::nullopt, "--merge takes no -x, --no-exclude, --raw, --plausible or --memory: the shards were "
                              "filtered when written"};
    }
    if (options.merge && (!options.addressReport.empty() || !options.fileReport.empty())) {
        return {std::nullopt, "--merge writes no report: the shards' runs do"};
    }
    // An empty name, as from "--output=", counts as no result file.
    if (!outputGiven || options.resultFileName.empty()) return {std::nullopt, "no result file given (-o RESULT)"};
    if (options.files.empty() && !options.filesFrom) {
        return {std::nullopt, options.merge ? "no result file to merge" : "no file to look in"};
    }
    // The list and a file cannot both consume standard input; the file side is checked as "-" as
    // it was given in `files`.
    if (options.filesFrom == "-" &&
        std::find(options.files.begin(), options.files.end(), "-") != options.files.end()) {
        return {std::nullopt, "standard input cannot be both a file and the list of files"};
    }
    // The defaults apply only to an extraction run that named neither -x nor --no-exclude; with
    // --no-exclude the list stays empty and every address is kept.
    if (!excludeGiven && !noExclude && !options.merge) options.fragments = DefaultExclusionFragments();
    return {options, {}};
}

std::optional<std::size_t> ParseMemorySize(const std::string& text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // At most 18 digits always fit in std::uint64_t, so stoull below cannot go out of range; text
    // that does not start with a digit, such as "M" or "-1", is rejected.
    if (digits == 0 || digits > 18) return std::nullopt;
    unsigned shift = 0;
    // Exactly one character may follow the digits, and it must be a unit; any other tail, as in
    // "1.5G" or "10MB", is rejected.
    if (digits + 1 == text.size()) {
        switch (text.back()) {
        case 'K': case 'k': shift = 10; break;
        case 'M': case 'm': shift = 20; break;
        case 'G': case 'g': shift = 30; break;
        default: return std::nullopt;
        }
    } else if (digits != text.size()) {
        return std::nullopt;
    }
    const std::uint64_t value = std::stoull(text.substr(0, digits));
    // The bound keeps the shift below within size_t; for example, "256M" gives 256 << 20 =
    // 268435456 bytes, and "0K" is rejected as zero.
    if (value == 0 || value > (SIZE_MAX >> shift)) return std::nullopt;
    return static_cast<std::size_t>(value) << shift;
}

std::vector<std::string> SplitFileList(const std::string& text, bool nulSeparated) {
    std::vector<std::string> names;
    const char separator = nulSeparated ? '\0' : '\n';
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t stop = text.find(separator, start);
        if (stop == std::string::npos) stop = text.size();
        std::string name = text.substr(start, stop - start);
        // Only line mode drops a CR before the LF, so lists with CR LF endings work; a NUL-ended
        // name keeps every byte.
        if (!nulSeparated && !name.empty() && name.back() == '\r') name.pop_back();
        // Empty names from blank lines or doubled separators are skipped, and a final separator
        // ends the loop without adding an empty name; for example, "a\r\nb\n\nc" gives a, b and c.
        if (!name.empty()) names.push_back(std::move(name));
        start = stop + 1;
    }
    return names;
}
