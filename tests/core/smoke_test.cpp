/*
 * Parses an empty request object and expects the missing `cmd` error at its closing brace.
 */
#include <gtest/gtest.h>

#include "commands/request.h"

TEST(Smoke, EmptyObjectNeedsCmd) {
  bm::Request req;
  bm::json::Error err;
  ASSERT_FALSE(bm::read_request("{}", req, err));
  EXPECT_EQ(err.describe(), "missing field `cmd` at line 1 column 2");
}
