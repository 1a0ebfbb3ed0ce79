#include "formats/pdf/PdfText.h"

#include <poppler/TextOutputDev.h>
#include <poppler/UTF.h>
#include <poppler/goo/GooString.h>
#include <poppler/goo/gmem.h>

#include <memory>

namespace {

void AppendCodePoint(unsigned int c, std::string& out) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

void AppendUtf8(const unsigned int* codePoints, std::size_t count, std::string& out) {
    for (std::size_t i = 0; i < count; ++i) AppendCodePoint(codePoints[i], out);
}

void AppendTextString(const GooString& text, std::string& out) {
    const std::string& bytes = text.toStr();
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        out.append(bytes, 3);
        return;
    }
    Unicode* codePoints = nullptr;
    const int count = TextStringToUCS4(bytes, &codePoints);
    if (count > 0) AppendUtf8(codePoints, static_cast<std::size_t>(count), out);
    gfree(codePoints);
}

std::string LaidOutText(TextOutputDev& device) {
    // Not physical layout, not raw order: words are made from glyphs by
    // their positions (kerning inside a word never splits it) and lines are
    // put in reading order. The text is taken from the lines themselves:
    // TextPage's own getText() joins a line ending in a hyphen to the next.
    std::string text;
    for (const TextFlow* flow = device.getFlows(); flow; flow = flow->getNext()) {
        for (const TextBlock* block = flow->getBlocks(); block; block = block->getNext()) {
            for (const TextLine* line = block->getLines(); line; line = line->getNext()) {
                for (const TextWord* word = line->getWords(); word; word = word->getNext()) {
                    for (int i = 0; i < word->getLength(); ++i) AppendCodePoint(*word->getChar(i), text);
                    if (word->getSpaceAfter() && word->getNext()) text += ' ';
                }
                text += '\n';
            }
        }
    }
    return text;
}
