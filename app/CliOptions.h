#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// What the command line asked for.
struct CliOptions {
    std::vector<std::string> fragments;
    std::string resultFileName;  // "-" is standard output
    std::vector<std::string> files;  // "-" is standard input
    std::optional<std::string> filesFrom;  // a list of names, "-" for standard input
    bool nulSeparated = false;  // the list's names end with NUL rather than a line break
    bool raw = false;
    bool merge = false;  // `files` are result files to merge, not files to look in
    bool plausible = false;  // only addresses with a real domain
    std::string addressReport;  // --report FILE; "" for none
    std::string fileReport;     // --file-report FILE; "" for none
    std::optional<std::size_t> memoryBudget;  // bytes; the engine's default when not given
    bool quiet = false;     // no status line, no summary
    bool progress = false;  // the status line even when standard error is no terminal
    bool help = false;
    bool version = false;
};

struct CliParse {
    std::optional<CliOptions> options;  // empty on a usage error
    std::string error;                  // why, for the user
};

// Parses the arguments after the program name.
CliParse ParseCliArguments(const std::vector<std::string>& arguments);

// A size as --memory takes it: a whole number of bytes, or of KiB, MiB or
// GiB with the suffix K, M or G (either case); nullopt when it is none, or
// zero.
std::optional<std::size_t> ParseMemorySize(const std::string& text);

// The names in a --files-from list: one per line (LF or CR LF) or, with
// `nulSeparated`, ended by NUL bytes; empty names are skipped.
std::vector<std::string> SplitFileList(const std::string& text, bool nulSeparated);

// Exit statuses.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitPartlyRead = 3;  // some file was not read in full; what was found is written

extern const char* const kCliUsage;
