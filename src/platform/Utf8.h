// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes);

// The length of the longest start of `bytes` made of whole valid sequences.
std::size_t validUtf8PrefixLength(std::string_view bytes);

// The text with each byte that is not part of valid UTF-8 replaced by U+FFFD,
// for text from outside that must reach JSON, the log or the window.
std::string validUtf8(std::string_view bytes);

// Text from outside, quoted for a one-line message: valid UTF-8, control
// characters as '?', and a long text cut to its first `shownBytes` bytes
// and "...", so that a name longer than any real one gives a short line.
std::string quotedForLine(std::string_view text, std::size_t shownBytes = 60);

// A text from a file, for a terminal: a control character (C0, DEL, C1)
// would move the cursor or recolour the screen, so it is shown as \xNN or
// \uNNNN, and a backslash doubled so that the escapes cannot be forged.
std::string shownOnTerminal(std::string_view text);
// The length of valid UTF-8 text in UTF-16 code units, the unit in which
// the link and the protocol count a reply's characters: beyond U+FFFF, two.
std::size_t utf16Length(std::string_view text);

// Conversions between valid UTF-8 and UTF-16 code units. A lone surrogate
// in UTF-16 becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

// Byte offset where the last `units` UTF-16 code units of valid UTF-8 text
// begin. A character whose two units would straddle the cut is left out, so
// the tail stays valid text. 0 when the whole text fits.
std::size_t utf8OffsetOfLastUtf16Units(std::string_view text, std::size_t units);

}  // namespace platform
