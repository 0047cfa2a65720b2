#pragma once

// Runs a shell command line and collects what it writes to standard output.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace bm::test {

struct CommandOutput {
  std::string out;
  int status = -1;  // the exit code; -1 when it could not start or did not exit normally
  bool started = false;
};

inline CommandOutput command_output(const std::string& command) {
  CommandOutput r;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  r.started = true;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
  int st = ::pclose(pipe);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace bm::test
