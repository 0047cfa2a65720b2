#include "version/device_name.h"

#include <limits.h>
#include <unicode/utf8.h>
#include <unistd.h>

namespace bm {

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    // U8_NEXT skips exactly one maximal subpart of an ill-formed sequence.
    U8_NEXT(p, i, n, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
  }
  return out;
}

std::string device_name_from_host(const std::optional<std::string>& host) {
  if (!host) return "компьютер";
  return utf8_lossy(*host);
}

std::string system_device_name() {
  char buf[HOST_NAME_MAX + 2] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return device_name_from_host(std::nullopt);
  return device_name_from_host(std::string(buf));
}

}  // namespace bm
