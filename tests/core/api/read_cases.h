#pragma once

// Reading tables that compare the message alone (the places of messages are
// the reader's own concern and are checked where a record adds its own).

#include <string>
#include <vector>

#include "record_cases.h"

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
  std::vector<api::testing::ReadCase<T>> rows;
  rows.reserve(cases.size());
  for (const auto& c : cases) rows.push_back({"", c.text, c.error, c.check});
  api::testing::run_read_cases(rows, api::testing::ErrorText::MessageOnly);
}

}  // namespace bm::test
