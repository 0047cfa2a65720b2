// Feeds arbitrary bytes to the reader of bm_call requests: it must give a
// request or a described error, never a crash.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/reader.h"
#include "service/request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  bm::Request request;
  bm::json::Error error;
  if (bm::read_request(text, request, error)) {
    if (!request.args.is_object()) __builtin_trap();
  } else {
    (void)error.describe();
  }
  return 0;
}
