#pragma once

// A suite of tests that share one LiveClient, for tests of the server calls
// whose scenario stays as seeded: the suite starts it once in its
// SetUpTestSuite with start(scenario), and each test begins with no scripted
// answers left and an empty request log.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/support/live_client.h"

namespace bm::test {

class LiveSuite : public ::testing::Test {
 protected:
  static void start(nlohmann::json scenario = nullptr) {
    drive_ = new LiveClient(std::move(scenario));
  }
  static void TearDownTestSuite() {
    delete drive_;
    drive_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(drive_ != nullptr) << "the suite did not start its client";
    ASSERT_TRUE(drive_->ok()) << drive_->error();
    drive_->control("DELETE", "/script");
    drive_->take_requests();
  }

  // One suite runs at a time, so the suites deriving from this share the slot.
  static inline LiveClient* drive_ = nullptr;
};

}  // namespace bm::test
