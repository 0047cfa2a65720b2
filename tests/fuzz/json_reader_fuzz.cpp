// Feeds arbitrary bytes to the strict JSON reader: both the tree parser and
// the skipping path must end in a value or an error, never a crash.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "json/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  nlohmann::json value;
  bm::json::Error error;
  if (bm::json::parse(text, value, error)) {
    // A value that parsed must survive a round trip through its own text.
    nlohmann::json again;
    bm::json::Error again_error;
    const std::string written = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!bm::json::parse(written, again, again_error)) __builtin_trap();
  } else {
    (void)error.describe();
  }

  bm::json::Reader reader(text);
  if (reader.skip_value()) {
    (void)reader.finish();
  }
  if (reader.failed()) (void)reader.error().describe();
  return 0;
}
