#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "json/reader.h"

namespace bm {

// One call into the core: the command name and its arguments (every other
// top-level key of the request object; a repeated key keeps its last value).
struct Request {
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
};

// Reads the text of a bm_call request. On failure `error` describes the fault
// with its place ("missing field `cmd` at line 1 column 2").
bool read_request(std::string_view text, Request& out, json::Error& error);

}  // namespace bm
