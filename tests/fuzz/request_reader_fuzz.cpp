// libFuzzer entry point for the request reader: any input is read or refused
// with a placed message, and an accepted request written back as text reads
// as the same request.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/request.h"
#include "json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  bm::Request req;
  bm::json::Error error;
  if (!bm::read_request(text, req, error)) {
    if (error.message.empty() || !error.has_position()) std::abort();
    return 0;
  }
  if (!req.args.is_object() || req.args.contains("cmd")) std::abort();
  nlohmann::json whole = req.args;
  whole["cmd"] = req.cmd;
  std::string written = bm::json::dump(whole);
  bm::Request again;
  if (!bm::read_request(written, again, error)) std::abort();
  if (again.cmd != req.cmd || again.args != req.args) std::abort();
  if (bm::json::dump(again.args) != bm::json::dump(req.args)) std::abort();
  return 0;
}
