#pragma once

// An outside check of key order: Python's json module reads a text with
// object_pairs_hook, so every object's keys come back in the order the text
// holds them. Gives, for every object of the document, its path ("" for the
// top, "/items/0/can" and so on) and its keys.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/support/child_process.h"

namespace bm::test {

using KeyOrders = std::map<std::string, std::vector<std::string>>;

namespace detail {

inline constexpr const char* kScript = R"PY(
import json, sys

class Pairs(list):
    pass

def walk(value, path, out):
    if isinstance(value, Pairs):
        out.append([path, [k for k, _ in value]])
        for k, v in value:
            walk(v, path + "/" + k, out)
    elif isinstance(value, list):
        for i, v in enumerate(value):
            walk(v, path + "/" + str(i), out)

with open(sys.argv[1], encoding="utf-8") as f:
    doc = json.load(f, object_pairs_hook=Pairs)
out = []
walk(doc, "", out)
sys.stdout.write(json.dumps(out))
)PY";

inline std::string write_temp(const std::string& content, const char* pattern) {
  std::string path = std::string(::testing::TempDir()) + pattern;
  std::vector<char> buf(path.begin(), path.end());
  buf.push_back('\0');
  int fd = ::mkstemp(buf.data());
  if (fd < 0) return {};
  ::close(fd);
  path.assign(buf.data());
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

}  // namespace detail

// Fails the current test (and returns an empty map) when python3 cannot read
// the text as JSON.
inline KeyOrders python_key_orders(const std::string& json_text) {
  KeyOrders orders;
  std::string doc = detail::write_temp(json_text, "bm_keys_doc_XXXXXX");
  std::string script = detail::write_temp(detail::kScript, "bm_keys_py_XXXXXX");
  if (doc.empty() || script.empty()) {
    ADD_FAILURE() << "cannot write temporary files";
    return orders;
  }
  std::string command = "python3 '" + script + "' '" + doc + "'";
  auto run = command_output(command);
  std::remove(doc.c_str());
  std::remove(script.c_str());
  if (!run.started) {
    ADD_FAILURE() << "cannot start python3";
    return orders;
  }
  const std::string& output = run.out;
  if (run.status != 0) {
    ADD_FAILURE() << "python3 could not read the text: " << json_text.substr(0, 300);
    return orders;
  }
  auto parsed = nlohmann::json::parse(output);
  for (const auto& entry : parsed) {
    orders[entry[0].get<std::string>()] = entry[1].get<std::vector<std::string>>();
  }
  return orders;
}

// True when the keys are in strictly ascending byte order.
inline bool ascending(const std::vector<std::string>& keys) {
  for (size_t i = 1; i < keys.size(); ++i) {
    if (!(keys[i - 1] < keys[i])) return false;
  }
  return true;
}

}  // namespace bm::test
