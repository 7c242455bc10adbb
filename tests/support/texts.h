#ifndef QUILMAR_TESTS_SUPPORT_TEXTS_H_
#define QUILMAR_TESTS_SUPPORT_TEXTS_H_

// Bytes made readable for comparisons and failure messages, and the small
// text builders the tests share.

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// The bytes with control bytes and bytes from 0x7F up escaped (\r, \n,
// \xNN; a backslash doubled), for readable failure messages. Every LF is
// followed by a real line end, so that multi-line output stays readable.
std::string Escaped(std::string_view bytes);

// A list of lines or items, each in brackets, with CR, LF, tab and NUL
// written as <CR>, <LF>, <TAB> and <NUL>: compares lists as one text and
// shows where they part.
std::string Shown(const std::vector<std::string>& texts);

// The bytes as upper-case hex digits, two a byte, nothing between.
std::string Hex(std::string_view bytes);

// `piece` written `count` times.
std::string Repeat(std::string_view piece, int count);

// `text` padded with blanks to a whole row of `columns`.
std::string Row(std::string_view text, int columns = 80);

// `text` without its trailing blanks.
std::string TrimRight(std::string_view text);

}  // namespace testing_support

#endif  // QUILMAR_TESTS_SUPPORT_TEXTS_H_
