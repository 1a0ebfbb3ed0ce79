#pragma once

#include "FileLoader.h"

// When `content` begins with a UTF-16 byte-order mark (FF FE or FE FF), rewrites
// it in place as one byte per code unit: a unit below 0x80 becomes that ASCII
// byte, every other unit (the mark included) the byte 0x80, which can never be
// part of an address. A trailing odd byte is dropped. Returns whether it did.
// Content without a mark is left as it is, so other files stay byte-based.
bool NarrowUtf16Text(TMyByteArray& content);
