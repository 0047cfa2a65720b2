#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "api/policy.h"

namespace bm::test {

// A policy read from its JSON text; a text that does not read fails the test.
inline api::Policy policy(std::string_view text) {
  api::Policy p;
  json::Error err;
  EXPECT_TRUE(api::Policy::deserialize(text, p, err)) << err.describe() << " in " << text;
  return p;
}

}  // namespace bm::test
