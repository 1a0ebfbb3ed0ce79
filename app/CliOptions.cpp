#include "CliOptions.h"

#include "ExclusionList.h"

const char* const kCliUsage =
    "Usage: vantrel-cli [-x FRAGMENT]... [--no-exclude] -o RESULT FILE...\n"
    "Pulls the e-mail addresses out of every FILE, read as raw bytes, and writes\n"
    "each once, whatever its letter case, sorted, to RESULT (- for standard output).\n"
    "\n"
    "  -x, --exclude FRAGMENT  leave out addresses containing FRAGMENT (letter case\n"
    "                          ignored); may repeat; replaces the default fragments\n"
    "                          abuse, spam and .gov\n"
    "      --no-exclude        keep every address\n"
    "  -o, --output RESULT     the result file\n"
    "  -h, --help              show this help and exit\n"
    "      --version           show the version and exit\n"
    "\n"
    "Exit status: 0 on success (also when nothing was found), 1 on a failure,\n"
    "2 on a usage error.\n";

namespace {

// Splits "--name=value"; leaves `value` empty and returns false without '='.
bool splitLong(const std::string& argument, std::string& name, std::string& value) {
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
    bool excludeGiven = false;
    bool noExclude = false;
    bool outputGiven = false;
    bool onlyFiles = false;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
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
            name = argument.substr(0, 2);
            if (argument.size() > 2) {
                value = argument.substr(2);
                hasValue = true;
            }
        }
        const bool takesValue = name == "-x" || name == "--exclude" || name == "-o" || name == "--output";
        if (takesValue && !hasValue) {
            if (i + 1 >= arguments.size()) return {std::nullopt, "option " + name + " needs a value"};
            value = arguments[++i];
        } else if (!takesValue && hasValue) {
            return {std::nullopt, "unknown option " + argument};
        }

        if (name == "-x" || name == "--exclude") {
            options.fragments.push_back(value);
            excludeGiven = true;
        } else if (name == "--no-exclude") {
            noExclude = true;
        } else if (name == "-o" || name == "--output") {
            if (outputGiven) return {std::nullopt, "the result file is given twice"};
            options.resultFileName = value;
            outputGiven = true;
        } else if (name == "-h" || name == "--help") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else {
            return {std::nullopt, "unknown option " + argument};
        }
    }

    if (options.help || options.version) return {options, {}};
    if (excludeGiven && noExclude) return {std::nullopt, "-x and --no-exclude exclude each other"};
    if (!outputGiven || options.resultFileName.empty()) return {std::nullopt, "no result file given (-o RESULT)"};
    if (options.files.empty()) return {std::nullopt, "no file to look in"};
    if (!excludeGiven && !noExclude) options.fragments = DefaultExclusionFragments();
    return {options, {}};
}
