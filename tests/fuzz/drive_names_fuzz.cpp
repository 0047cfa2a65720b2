// Drive path splitting and name matching on arbitrary bytes: no crash, every
// component is non-empty valid UTF-8 in NFC without "/" (and never "." or
// ".."), and a name always matches a byte-identical copy of itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "drive/fs/names.h"
#include "encoding/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const std::string& c : bm::drive::path_components(input)) {
    if (c.empty() || c == "." || c == ".." || c.find('/') != std::string::npos) std::abort();
    if (!bm::is_utf8(c) || bm::drive::nfc(c) != c) std::abort();
  }
  // The input split at its first NUL byte: a stored and a requested name.
  size_t cut = input.find('\0');
  std::string_view stored = input.substr(0, cut);
  std::string_view requested = cut == std::string_view::npos ? input : input.substr(cut + 1);
  (void)bm::drive::names_match(stored, requested);
  (void)bm::drive::names_match(requested, stored);
  std::string copy(stored);
  if (!bm::drive::names_match(stored, copy)) std::abort();
  return 0;
}
