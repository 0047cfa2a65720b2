#pragma once

// Small helpers for the instance-configuration tests: a temporary folder, a
// way to drive one task to its end on the runtime, file reading, and running
// a Python snippet as an independent check.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/support/command_output.h"
#include "runtime/runtime.h"

namespace bm::test_config {

class TempDir {
 public:
  // In the system's temporary folder, or under `base` when given.
  explicit TempDir(const std::filesystem::path& base = {}) {
    std::filesystem::path root = base.empty() ? std::filesystem::temp_directory_path() : base;
    std::string templ = (root / "bmcfg-XXXXXX").string();
    char* made = ::mkdtemp(templ.data());
    if (made != nullptr) path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

  // A folder in memory (tmpfs) where flushing to disk costs nothing, for tests
  // of locking and of killed processes, which need no stable storage; the
  // usual temporary folder where there is none.
  static std::filesystem::path memory_base() {
    std::error_code ec;
    return std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "";
  }

 private:
  std::filesystem::path path_;
};

template <class T>
boost::asio::awaitable<std::optional<T>> pass_through(boost::asio::awaitable<T> task) {
  co_return std::optional<T>(co_await std::move(task));
}

// Runs the task on the runtime and waits for its value.
template <class T>
T run(boost::asio::awaitable<T> task) {
  std::promise<T> done;
  auto fut = done.get_future();
  boost::asio::co_spawn(runtime::Runtime::instance().executor(), pass_through(std::move(task)),
                        [&done](std::exception_ptr e, std::optional<T> v) {
                          if (e) {
                            done.set_exception(e);
                          } else {
                            done.set_value(std::move(*v));
                          }
                        });
  return fut.get();
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

inline unsigned mode_bits(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

using PyResult = test::CommandOutput;

// Runs `python3 -c script args...` and collects its standard output.
inline PyResult run_python(const std::string& script, const std::vector<std::string>& args = {}) {
  std::string cmd = "python3 -c '";
  for (char c : script) {
    if (c == '\'') {
      cmd += "'\\''";
    } else {
      cmd += c;
    }
  }
  cmd += "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  return test::command_output(cmd);
}

}  // namespace bm::test_config
