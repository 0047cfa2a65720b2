#pragma once

// The form of an outside text inside a log record. Command names, server
// messages and paths come from peers; written as they are, a line feed in one
// of them would start a record that reads like another, and an ESC would
// drive the reader's terminal. Escaped, one record is always one line.

#include <string>
#include <string_view>

namespace bm::log {

// Appends `text` to `out` with every control character escaped: line feed,
// carriage return and tab as "\n", "\r" and "\t", every other byte below 0x20,
// DEL (0x7F) and the two bytes of a UTF-8 C1 control (U+0080 to U+009F) as
// "\xNN" (lowercase hex). All other bytes, printable text, backslashes and
// other UTF-8 among them, are copied unchanged.
void append_escaped(std::string& out, std::string_view text);

// `text` escaped as append_escaped escapes it.
std::string escaped(std::string_view text);

}  // namespace bm::log
