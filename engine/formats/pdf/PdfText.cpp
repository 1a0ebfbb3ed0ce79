#include "formats/pdf/PdfText.h"

#include "base/Utf8Text.h"

#include <poppler/TextOutputDev.h>
#include <poppler/UTF.h>
#include <poppler/goo/GooString.h>
#include <poppler/goo/gmem.h>

#include <memory>

void AppendUtf8(const unsigned int* codePoints, std::size_t count, std::string& out) {
    for (std::size_t i = 0; i < count; ++i) AppendCodePointAsUtf8(codePoints[i], out);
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
                    for (int i = 0; i < word->getLength(); ++i) AppendCodePointAsUtf8(*word->getChar(i), text);
                    if (word->getSpaceAfter() && word->getNext()) text += ' ';
                }
                text += '\n';
            }
        }
    }
    return text;
}
