// The command table: every name the families define reaches its own handler.

#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <string>

namespace bm {
namespace {

// A second command of a name is never reached: the table keeps the first.
TEST(CommandTable, EveryCommandNameIsDefinedOnce) {
  auto repeated = duplicate_command_names();
  std::string names;
  for (auto name : repeated) names += std::string(name) + " ";
  EXPECT_TRUE(repeated.empty()) << "defined more than once: " << names;
}

}  // namespace
}  // namespace bm
