// Running an outside program: input, captured standard error, exit codes,
// the time limit, and a program that leaves before reading its input.

#include "runtime/child_process.h"

#include <gtest/gtest.h>

namespace bm::runtime {
namespace {

using End = ChildOutcome::End;
using std::chrono::milliseconds;

TEST(RunChild, InputErrorAndExitCode) {
  ChildOutcome out = run_child({"/bin/sh",
                                {"-c", "read a; read b; echo \"$b-$a\" >&2; exit 3"},
                                "one\ntwo\n",
                                true,
                                milliseconds(5000)});
  EXPECT_EQ(out.end, End::Exited);
  EXPECT_EQ(out.exit_status, 3);
  EXPECT_EQ(out.err, "two-one\n");
}

TEST(RunChild, StandardInputIsDevNullWithoutInput) {
  ChildOutcome out = run_child({"/bin/sh",
                                {"-c", "cat >&2; [ -t 0 ] && exit 1; exit 0"},
                                std::nullopt,
                                true,
                                milliseconds(5000)});
  EXPECT_EQ(out.end, End::Exited);
  EXPECT_EQ(out.exit_status, 0);
  EXPECT_EQ(out.err, "");
}

TEST(RunChild, AProgramThatLeftBeforeReadingCannotEndThisProcess) {
  // Far more than a socket buffer holds: the write meets a closed reader.
  // Had it raised SIGPIPE, the test binary would have died here.
  ChildOutcome out =
      run_child({"/bin/true", {}, std::string(8 << 20, 'x'), false, milliseconds(5000)});
  EXPECT_EQ(out.end, End::Exited);
  EXPECT_EQ(out.exit_status, 0);
}

TEST(RunChild, LimitKillsAndSignalsCount) {
  auto started = std::chrono::steady_clock::now();
  ChildOutcome slow = run_child({"/bin/sh",
                                 {"-c", "echo started >&2; exec sleep 30"},
                                 std::nullopt,
                                 true,
                                 milliseconds(200)});
  EXPECT_EQ(slow.end, End::TimedOut);
  EXPECT_EQ(slow.err, "started\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  ChildOutcome killed =
      run_child({"/bin/sh", {"-c", "kill -TERM $$"}, std::nullopt, false, milliseconds(5000)});
  EXPECT_EQ(killed.end, End::Exited);
  EXPECT_EQ(killed.exit_status, 128 + SIGTERM);
}

TEST(RunChild, AMissingProgramIsNotStarted) {
  ChildOutcome out =
      run_child({"no-such-program-here", {}, std::nullopt, false, milliseconds(1000)});
  EXPECT_EQ(out.end, End::NotStarted);
  EXPECT_EQ(out.system_error, "No such file or directory");
}

}  // namespace
}  // namespace bm::runtime
