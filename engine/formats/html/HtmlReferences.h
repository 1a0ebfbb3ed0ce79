#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The named character references of HTML (the 2,125 of the WHATWG list
// written with their semicolon). libxml2's HTML parser knows only the 253
// of HTML 4 and leaves every other one as text ("&commat;"), so the bytes
// it is fed pass through here first: each named reference becomes the
// numeric one of its characters ("&commat;" -> "&#64;"), which any parser
// decodes in text and in attribute values alike, whatever the page's
// character encoding. Everything else passes unchanged. Legacy names written
// without their semicolon ("&copy 2024") are left as they stand.
class HtmlReferenceRewriter {
public:
    // Appends the rewritten form of the next `count` bytes to `out`. A
    // reference split between two calls is held back (at most 33 bytes)
    // until its end shows.
    void rewrite(const std::uint8_t* bytes, std::size_t count, std::string& out);
    // Appends what is held back; call once, after the last rewrite().
    void finish(std::string& out);

private:
    std::string FPending;  // "&" and the name characters after it
};

// The numeric references ("&#64;") the named reference `name` (without its
// "&" and ";") stands for, or an empty view when HTML names none so.
std::string_view NumericReferenceFor(std::string_view name);
