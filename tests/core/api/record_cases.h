#pragma once

// Table helpers for the record tests: one row per reading case, checked by
// reading the whole text as one T.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "json/codec.h"

namespace bm::api::testing {

template <class T>
struct ReadCase {
  const char* name;
  std::string text;
  // Empty: the text must read. Otherwise the full message with its place.
  std::string error;
  // Looks at the value that was read (only for rows that read).
  std::function<void(const T&)> check = nullptr;
};

template <class T>
void run_read_cases(const std::vector<ReadCase<T>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.text.substr(0, 200));
    T out{};
    bm::json::Error err;
    bool ok = bm::json::from_text(c.text, out, err);
    if (c.error.empty()) {
      EXPECT_TRUE(ok) << err.describe();
      if (ok && c.check) c.check(out);
    } else {
      EXPECT_FALSE(ok);
      if (!ok) {
        EXPECT_EQ(err.describe(), c.error);
      }
    }
  }
}

}  // namespace bm::api::testing
