#include "io/ByteSource.h"
#include "io/Utf16NarrowingSource.h"

#include "SourceBytes.h"

#include <gtest/gtest.h>

#include <string>

TEST(PeekableSource, PeekedBytesAreReadAgain) {
    for (const std::size_t step : {1u, 2u, 5u, 100u}) {
        TrickleSource inner("0123456789", step);
        PeekableSource source(inner);
        EXPECT_EQ(source.peek(4), "0123") << step;
        EXPECT_EQ(source.peek(20), "0123456789") << step;
        EXPECT_EQ(ReadAllOf(source, 3), "0123456789") << step;
    }
}

// Units and the mark may arrive split over reads of any size.
TEST(Utf16NarrowingSource, NarrowsUnitsSplitAcrossReads) {
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"little endian", std::string("\xFF\xFE" "a\0@\0b\0", 8), "\x80" "a@b"},
        {"big endian", std::string("\xFE\xFF\0a\0@\0b", 8), "\x80" "a@b"},
        {"non-ASCII unit is no class character", std::string("\xFF\xFE" "a\0\xE9\0@\0\x41\x30", 10),
         "\x80" "a\x80@\x80"},
        {"odd trailing byte is dropped", std::string("\xFF\xFE" "a\0b", 5), "\x80" "a"},
        {"the mark alone", "\xFF\xFE", "\x80"},
    };
    for (const auto& c : cases) {
        for (const std::size_t step : {1u, 2u, 3u, 7u, 64u}) {
            for (const std::size_t block : {1u, 2u, 3u, 64u}) {
                TrickleSource inner(c.bytes, step);
                Utf16NarrowingSource narrowed(inner);
                EXPECT_EQ(ReadAllOf(narrowed, block), c.expected) << c.name << ", step " << step << ", block " << block;
            }
        }
    }
    EXPECT_TRUE(Utf16NarrowingSource::startsWithMark("\xFF\xFEx"));
    EXPECT_FALSE(Utf16NarrowingSource::startsWithMark("\xFF"));
    EXPECT_FALSE(Utf16NarrowingSource::startsWithMark("a\0"));
}
