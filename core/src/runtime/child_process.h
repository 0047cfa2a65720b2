#pragma once

// One run of an outside program with a time limit, for the programs the core
// asks about the desktop (gio). The program gets only what the caller names:
// standard input is the given text or /dev/null, standard output goes to
// /dev/null, standard error is captured or goes to /dev/null. It never
// inherits the host application's standard streams.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace bm::runtime {

struct ChildCommand {
  // Looked up on the environment's PATH unless it holds a "/".
  std::string program;
  std::vector<std::string> args;
  // Written whole to the program's standard input, which is then closed;
  // none gives /dev/null. The write goes to a socket with MSG_NOSIGNAL, so a
  // program that has already exited cannot end this process with SIGPIPE.
  std::optional<std::string> input;
  bool capture_stderr = false;
  // Counted from after the input is written. A program still running then is
  // killed (SIGKILL) and reaped.
  std::chrono::milliseconds limit{30000};
};

struct ChildOutcome {
  enum class End {
    NotStarted,  // the program could not be started: `system_error`
    WaitFailed,  // waiting for it failed: `system_error`
    Exited,      // it ended by itself: `exit_status`
    TimedOut,    // it ran past the limit and was killed
  };
  End end = End::NotStarted;
  // The exit code, or 128 + the signal for a program a signal ended.
  int exit_status = 0;
  std::string system_error;
  // What it wrote to standard error, when captured (raw bytes).
  std::string err;
};

// Starts the program, writes its input, collects its standard error and waits
// for it within the limit. Blocks for as long as the program runs: call it on
// the blocking pool. Never throws.
ChildOutcome run_child(const ChildCommand& command);

}  // namespace bm::runtime
