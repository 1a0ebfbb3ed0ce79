#pragma once

#include "io/ByteSource.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

// Every byte `source` gives, read `block` bytes at a time (a small block
// shows what a reader does with data that comes in pieces).
std::string ReadAllOf(ByteSource& source, std::size_t block = 4096);

// Gives its bytes at most `step` at a time, as a pipe or a decoder may.
class TrickleSource : public ByteSource {
public:
    TrickleSource(std::string bytes, std::size_t step) : FBytes(std::move(bytes)), FStep(step) {}
    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override {
        const std::size_t count = std::min({capacity, FStep, FBytes.size() - FAt});
        FBytes.copy(reinterpret_cast<char*>(buffer), count, FAt);
        FAt += count;
        return count;
    }

private:
    std::string FBytes;
    std::size_t FStep;
    std::size_t FAt = 0;
};
