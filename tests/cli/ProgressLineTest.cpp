/*
 * Tests that ProgressLineText turns ProgressFigures into one status line for listing, reading or
 * saving, and that ByteSizeText shows sizes in binary units with one decimal from KiB up.
 */
#include "ProgressLine.h"

#include <gtest/gtest.h>

#include <string>

TEST(ProgressLine, TellsWhereTheRunStands) {
    using Stage = ProgressFigures::Stage;
    // The path holds a multibyte UTF-8 separator, which must reach the line byte for byte.
    const std::string file = "/home/ann/box.zip \xE2\x80\xBA notes.txt";
    const struct {
        const char* name;
        ProgressFigures figures;
        const char* line;
    } cases[] = {
        {"listing", {Stage::Listing, 2048, 0, 0, 0, 0, ""}, "Listing folders: 2048 files found"},
        {"first bytes, no rate yet", {Stage::Reading, 0, 0, 10485760, 0.2, 0, file},
         "0 B of 10.0 MiB  0%  0 emails  /home/ann/box.zip \xE2\x80\xBA notes.txt"},
        {"rate and time left", {Stage::Reading, 0, 1572864, 10485760, 1.0, 12, file},
         "1.5 MiB of 10.0 MiB  15%  1.5 MiB/s  0:06 left  12 emails  /home/ann/box.zip \xE2\x80\xBA notes.txt"},
        {"hours left", {Stage::Reading, 0, 1048576, std::uint64_t{8} << 30, 2.0, 3, "a"},
         "1.0 MiB of 8.0 GiB  0%  512.0 KiB/s  4:33:02 left  3 emails  a"},
        {"everything read", {Stage::Reading, 0, 1000, 1000, 4.0, 7, "a"}, "1000 B of 1000 B  100%  250 B/s  7 emails  a"},
        {"a pipe: no total", {Stage::Reading, 0, 3 << 20, 0, 2.0, 5, "/dev/stdin"},
         "3.0 MiB read  1.5 MiB/s  5 emails  /dev/stdin"},
        {"nothing read in a second", {Stage::Reading, 0, 0, 500, 3.0, 0, "slow"}, "0 B of 500 B  0%  0 emails  slow"},
        {"saving", {Stage::Saving, 0, 400, 1000, 9.0, 12, file}, "Saving\xE2\x80\xA6 40%  12 emails"},
        {"saved", {Stage::Saving, 0, 2000, 2000, 9.0, 12, ""}, "Saving\xE2\x80\xA6 100%  12 emails"},
    };
    // Worked rows: 1.5 MiB read in 1 s is 1.5 MiB/s, and the 8.5 MiB left takes about 5.7 s, shown
    // as 0:06. A total of 0 shows "read" with no percent or time left. Rows with nothing read show
    // no rate.
    for (const auto& row : cases) EXPECT_EQ(ProgressLineText(row.figures), row.line) << row.name;
}

TEST(ProgressLine, SizesInBinaryUnits) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {1048575, "1.0 MiB"},  // 1023.999 KiB shows as the next unit
        {std::uint64_t{5} << 30, "5.0 GiB"},
        {std::uint64_t{3} << 40, "3.0 TiB"},
    };
    // Bytes below 1024 print as a whole number with no decimal.
    for (const auto& row : cases) EXPECT_EQ(ByteSizeText(row.bytes), row.text) << row.bytes;
}
