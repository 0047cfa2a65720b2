#pragma once

// Reading tables that compare the message alone (the places of messages are
// the reader's own concern and are checked where a record adds its own).

#include <gtest/gtest.h>

#include <functional>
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

}  // namespace bm::test
