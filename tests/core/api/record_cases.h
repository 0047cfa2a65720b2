#pragma once

// Table helpers for the record tests: one row per reading case, checked by
// reading the whole text as one T. ReadCase rows compare the whole message
// with its place; MessageCase rows the message alone (the places of messages
// are the reader's own concern and are checked where a record adds its own).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "json/codec.h"

namespace bm::test {

template <class T>
struct ReadCase {
  const char* name;
  std::string text;
  // Empty: the text must read. Otherwise the full message with its place.
  std::string error;
  // Looks at the value that was read (only for rows that read).
  std::function<void(const T&)> check = nullptr;
};

// Whether a row's expected error includes the place ("… at line 1 column 5").
enum class ErrorText { WithPlace, MessageOnly };

template <class T>
void run_read_cases(const std::vector<ReadCase<T>>& cases,
                    ErrorText compare = ErrorText::WithPlace) {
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
        EXPECT_EQ(compare == ErrorText::WithPlace ? err.describe() : err.message, c.error);
      }
    }
  }
}

// One row of a reading table that compares the message alone: the text, then
// either the exact message of the failure (without its place) or a check of
// the record read.
template <class T>
struct MessageCase {
  std::string text;
  std::string error;  // empty: the text reads
  std::function<void(const T&)> check = nullptr;
};

template <class T>
void run_message_cases(const std::vector<MessageCase<T>>& cases) {
  std::vector<ReadCase<T>> rows;
  rows.reserve(cases.size());
  for (const auto& c : cases) rows.push_back({"", c.text, c.error, c.check});
  run_read_cases(rows, ErrorText::MessageOnly);
}

}  // namespace bm::test
