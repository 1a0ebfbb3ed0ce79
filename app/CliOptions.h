#pragma once

#include <optional>
#include <string>
#include <vector>

// What the command line asked for.
struct CliOptions {
    std::vector<std::string> fragments;
    std::string resultFileName;  // "-" is standard output
    std::vector<std::string> files;
    bool help = false;
    bool version = false;
};

struct CliParse {
    std::optional<CliOptions> options;  // empty on a usage error
    std::string error;                  // why, for the user
};

// Parses the arguments after the program name.
CliParse ParseCliArguments(const std::vector<std::string>& arguments);

extern const char* const kCliUsage;
