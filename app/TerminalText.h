#pragma once

#include <string>

// `text` made safe to print on a terminal, as ls does with names: control
// characters (C0, DEL, and C1 as UTF-8) and bytes that are not UTF-8 become
// visible escapes (\t, \e, \x9B, ...) instead of driving the terminal. Line
// feeds stay when `keepLineFeeds`, for a text whose lines are its own.
std::string TerminalSafeText(const std::string& text, bool keepLineFeeds);
