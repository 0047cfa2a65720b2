#pragma once

// Shared helpers of the record tests: tables of read cases and an outside
// check of key order through Python's json module.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

#include "json/codec.h"

namespace bm::test {

// One row of a reading table: the text, then either the exact message of the
// failure (without its place) or a check of the record read.
template <class T>
struct ReadCase {
  std::string text;
  std::string error;  // empty: the text reads
  std::function<void(const T&)> check = nullptr;
};

template <class T>
void run_read_cases(const std::vector<ReadCase<T>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    T v{};
    json::Error e;
    bool ok = json::from_text(c.text, v, e);
    if (!c.error.empty()) {
      EXPECT_FALSE(ok);
      if (!ok) {
        EXPECT_EQ(e.message, c.error);
      }
    } else {
      ASSERT_TRUE(ok) << e.describe();
      if (c.check) c.check(v);
    }
  }
}

// The key lists of every object in `text`, in the order Python's json module
// meets them (inner objects before the object that holds them), as read with
// object_pairs_hook so that nothing reorders them.
inline std::vector<std::vector<std::string>> python_key_orders(const std::string& text) {
  auto dir = std::filesystem::temp_directory_path() /
             ("bm_keys_" + std::to_string(::getpid()) + "_" + std::to_string(std::rand()));
  std::filesystem::create_directories(dir);
  auto file = dir / "value.json";
  std::ofstream(file, std::ios::binary) << text;
  std::string cmd =
      "python3 -c 'import json,sys\n"
      "out=[]\n"
      "def hook(pairs):\n"
      "    out.append([k for k, _ in pairs])\n"
      "    return dict(pairs)\n"
      "json.load(open(sys.argv[1], encoding=\"utf-8\"), object_pairs_hook=hook)\n"
      "for keys in out: print(\"|\".join(keys))' " +
      file.string();
  std::vector<std::vector<std::string>> orders;
  FILE* p = ::popen(cmd.c_str(), "r");
  EXPECT_NE(p, nullptr);
  if (p == nullptr) return orders;
  std::string output;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  int status = ::pclose(p);
  EXPECT_EQ(status, 0) << "python3 failed on " << text;
  std::filesystem::remove_all(dir);
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> keys;
    if (!line.empty()) {
      std::istringstream parts(line);
      std::string k;
      while (std::getline(parts, k, '|')) keys.push_back(k);
    }
    orders.push_back(std::move(keys));
  }
  return orders;
}

using KeyOrders = std::vector<std::vector<std::string>>;

}  // namespace bm::test
