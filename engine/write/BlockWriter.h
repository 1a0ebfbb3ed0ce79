#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The text of a file meant to last (a result, a report) goes out in blocks of
// about 1 MiB, each written with WriteOutputBlock as it fills.

// Gathers lines and rows into blocks for `fd`, in the order given.
class BlockWriter {
public:
    explicit BlockWriter(int fd) : FFd(fd) {}

    // Appends `line` and CR LF; false when a block's write failed.
    bool addLine(std::string_view line);
    // The block being filled, for rows of other forms; say filled() after
    // each.
    std::string& text() { return FText; }
    // Writes the block once it is full; false when that write failed.
    bool filled();
    // Writes what is left, also an empty block (its write starts nothing);
    // false when a write failed.
    bool finish();

private:
    int FFd;
    std::string FText;
};

// Makes the text of `count` items on the cores and writes it to `fd` in
// the items' order: each core makes a block of the next items of its own
// (about `itemsPerBlock`), and the blocks of a round are written in order.
// For texts whose making is mostly waiting for memory, such as the rows of
// entries in collation order, which lie all over it.
//
// `append(text, part, first, end)` appends the text of items [first, end)
// to `text`; it runs on several threads at once, each call with the `part`
// (below `parts`) of its thread, for state of each thread's own. Returns
// false when a write failed; nothing after it is written.
using AppendItems = std::function<void(std::string& text, std::size_t part, std::size_t first, std::size_t end)>;
bool WriteItemsInOrder(int fd, std::size_t count, std::size_t parts, std::size_t itemsPerBlock,
                       const AppendItems& append);
