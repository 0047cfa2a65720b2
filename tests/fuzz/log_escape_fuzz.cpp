// libFuzzer entry point for the escaping of logged texts: whatever the bytes
// of a message or a field, the record is one line without a raw control
// character, and text without control characters comes out unchanged.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "log/escape.h"
#include "log/log.h"

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool has_c1(std::string_view s) {
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    auto a = static_cast<unsigned char>(s[i]);
    auto b = static_cast<unsigned char>(s[i + 1]);
    if (a == 0xC2 && b >= 0x80 && b <= 0x9F) return true;
  }
  return false;
}

bool is_plain(std::string_view s) {
  for (char c : s) {
    if (is_control(static_cast<unsigned char>(c))) return false;
  }
  return !has_c1(s);
}

void check_record(std::string_view line) {
  for (char c : line) {
    if (is_control(static_cast<unsigned char>(c))) std::abort();
  }
  if (has_c1(line)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first half is the message, the rest a field's value.
  std::string_view message = input.substr(0, size / 2);
  std::string value(input.substr(size / 2));

  std::string out = bm::log::escaped(input);
  check_record(out);
  if (is_plain(input) && out != input) std::abort();
  if (out.size() < input.size()) std::abort();

  std::string line =
      bm::log::format_line(bm::log::Level::Warn, "bm_core_ffi", message, {{"cmd", value}}, false);
  check_record(line);
  if (is_plain(message) && line.find(message) == std::string::npos) std::abort();
  return 0;
}
