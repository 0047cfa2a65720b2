// Outside texts in log records: control characters are escaped so that a
// command name or a server's message can neither start a forged record nor
// drive the reader's terminal; printable text stays as it is.

#include "log/escape.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "log/log.h"

namespace bm::log {
namespace {

TEST(LogEscape, ControlCharactersTakeTheirEscapedForms) {
  struct Row {
    std::string in;
    std::string out;
  };
  const Row rows[] = {
      {"plain text", "plain text"},
      {"команда выполнена", "команда выполнена"},
      {"a\\nb", "a\\nb"},  // a backslash and an n are printable: unchanged
      {"a\nb", "a\\nb"},
      {"a\r\nb", "a\\r\\nb"},
      {"\tx", "\\tx"},
      {"\x1b[2J", "\\x1b[2J"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x7f", "\\x7f"},
      {"\x01\x1f", "\\x01\\x1f"},
      {"\xc2\x9b"
       "31m",
       "\\xc2\\x9b31m"},         // U+009B, the one-byte CSI of C1
      {"\xc2\xa0", "\xc2\xa0"},  // U+00A0 is printable
      {"\xff\xc2", "\xff\xc2"},  // stray bytes are copied as they are
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.out);
    EXPECT_EQ(escaped(r.in), r.out);
  }
}

TEST(LogEscape, AForgedCommandNameStaysInItsOwnRecord) {
  std::mutex m;
  std::vector<std::string> lines;
  set_line_sink([&](std::string_view line) {
    std::lock_guard g(m);
    lines.emplace_back(line);
  });
  const std::string forged =
      "nope\n2026-12-19T09:00:00.000000Z  INFO bm_core_ffi: команда выполнена cmd=sign_out\x1b[2J";
  warn("bm_core_ffi", "команда с ошибкой: неизвестная команда " + forged,
       {{"cmd", forged}, {"ms", "0"}});
  set_line_sink({});
  ASSERT_EQ(lines.size(), 1u);
  const std::string& line = lines[0];
  for (char c : line) {
    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << static_cast<int>(c);
  }
  EXPECT_TRUE(
      line.ends_with(" cmd=nope\\n2026-12-19T09:00:00.000000Z  INFO bm_core_ffi: "
                     "команда выполнена cmd=sign_out\\x1b[2J ms=0"))
      << line;
}

TEST(LogEscape, ColouredLinesHoldOnlyTheirOwnEscapeSequences) {
  std::string line = format_line(Level::Info, "bm_core\x1b", "m\x1b[31m", {{"f", "\x1b"}}, true);
  // The colour codes are the only ESC bytes; the texts' own are escaped.
  EXPECT_EQ(line.find("\x1b[31m"), std::string::npos) << line;
  EXPECT_NE(line.find("m\\x1b[31m"), std::string::npos) << line;
  EXPECT_NE(line.find("bm_core\\x1b"), std::string::npos) << line;
}

}  // namespace
}  // namespace bm::log
