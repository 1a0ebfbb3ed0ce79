/*
 * Builds the text of the status line from ProgressFigures. ByteSizeText scales byte counts to
 * binary units, percentOf and durationText supply the percentage and the time left, and
 * ProgressLineText chooses the form of the line by stage.
 */
#include "ProgressLine.h"

#include <cstdio>

namespace {

// Rounds to the nearest second, then shows H:MM:SS from an hour on and M:SS below that; for
// example, 3725.4 s reads "1:02:05" and 65 s reads "1:05".
std::string durationText(double seconds) {
    const auto whole = static_cast<std::uint64_t>(seconds + 0.5);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(whole / 3600),
                      static_cast<unsigned long long>(whole / 60 % 60), static_cast<unsigned long long>(whole % 60));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(whole / 60),
                      static_cast<unsigned long long>(whole % 60));
    }
    return text;
}

// Truncates rather than rounds, so 100% shows only once done reaches total; a total of 0 (not
// known) gives 0.
unsigned percentOf(std::uint64_t done, std::uint64_t total) {
    if (total == 0) return 0;
    if (done >= total) return 100;
    return static_cast<unsigned>(static_cast<double>(done) * 100 / static_cast<double>(total));
}

}  // namespace

std::string ByteSizeText(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // Rounded as shown, so that 1023.96 KiB reads 1.0 MiB, not 1024.0 KiB.
    while (value >= 1023.95 && unit + 1 < sizeof kUnits / sizeof *kUnits) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string ProgressLineText(const ProgressFigures& figures) {
    const std::string addresses = std::to_string(figures.addresses) + " emails";
    switch (figures.stage) {
    case ProgressFigures::Stage::Listing:
        return "Listing folders: " + std::to_string(figures.filesListed) + " files found";
    case ProgressFigures::Stage::Saving:
        return "Saving\u2026 " + std::to_string(percentOf(figures.done, figures.total)) + "%  " + addresses;
    case ProgressFigures::Stage::Reading:
        break;
    }
    std::string line = ByteSizeText(figures.done);
    line += figures.total > 0 ? " of " + ByteSizeText(figures.total) + "  " +
                                    std::to_string(percentOf(figures.done, figures.total)) + "%"
                              : " read";
    // The rate waits for a whole second and at least one byte; the time left is the bytes still to
    // read divided by the rate, so 8.5 MiB left at 1.5 MiB/s is 5.67 s, shown as "0:06".
    if (figures.seconds >= 1 && figures.done > 0) {
        const double rate = static_cast<double>(figures.done) / figures.seconds;
        line += "  " + ByteSizeText(static_cast<std::uint64_t>(rate)) + "/s";
        if (figures.total > figures.done) {
            line += "  " + durationText(static_cast<double>(figures.total - figures.done) / rate) + " left";
        }
    }
    line += "  " + addresses;
    if (!figures.file.empty()) line += "  " + figures.file;
    return line;
}
