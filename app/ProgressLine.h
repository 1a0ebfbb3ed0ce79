#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Where a run stands, as the command line's status line shows it.
struct ProgressFigures {
    enum class Stage { Listing, Reading, Saving };
    Stage stage = Stage::Reading;
    std::size_t filesListed = 0;   // Listing: files found so far
    std::uint64_t done = 0;        // Reading: bytes read; Saving: units done
    std::uint64_t total = 0;       // of `total` (0: not known, as for a pipe)
    double seconds = 0;            // Reading: since the first file began
    std::size_t addresses = 0;
    std::string file;              // Reading: the file or member being read, shown as given
};

// The status line's text, without line ends or escapes (the caller makes the
// name safe and cuts the line to the terminal's width):
//   Listing folders: 2048 files found
//   1.5 MiB of 10.0 MiB  15%  1.5 MiB/s  0:06 left  12 emails  /home/ann/box.zip
//   Saving… 40%  12 emails
// The rate and the time left show from the first whole second on; without a
// known total, the bytes read and the rate alone ("1.5 MiB read").
std::string ProgressLineText(const ProgressFigures& figures);

// `bytes` as the line shows them: "512 B", "1.5 KiB", "10.0 MiB", "2.3 GiB".
std::string ByteSizeText(std::uint64_t bytes);
