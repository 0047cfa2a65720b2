#include "diagnostics/disk_encryption.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "encoding/text_trim.h"
#include "encoding/utf8.h"

extern char** environ;

namespace bm::diagnostics {

namespace {

constexpr const char* kCheckId = "disk_encryption";

std::optional<std::string> find_program(const std::string& program, const std::string& path) {
  if (program.find('/') != std::string::npos) return program;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

DoctorCheck unknown() {
  return DoctorCheck::warn(kCheckId, "Не удалось узнать, зашифрован ли диск");
}

}  // namespace

std::optional<ProgramOutput> ProgramRunner::run(const std::string& program,
                                                const std::vector<std::string>& args) const {
  std::string path;
  if (search_path_) {
    path = *search_path_;
  } else if (const char* env = std::getenv("PATH")) {
    path = env;
  } else {
    path = "/usr/bin:/bin";
  }
  auto found = find_program(program, path);
  if (!found) return std::nullopt;

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  std::vector<std::string> argv_text;
  argv_text.push_back(program);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, found->c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    return std::nullopt;
  }
  ProgramOutput out;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      out.out.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  // posix_spawn reports a program that could not be executed as exit 127.
  if (WIFEXITED(status)) {
    out.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    out.exit_status = 128 + WTERMSIG(status);
  }
  return out;
}

DoctorCheck check_disk_encryption(const ProgramRunner& runner) {
  // A program that fails says nothing about the disk: only a clean exit's
  // output is read, so a failing lsblk never passes for "not encrypted".
  auto mount = runner.run("findmnt", {"-no", "SOURCE", "/"});
  if (!mount || mount->exit_status != 0) return unknown();
  std::string source = trim_unicode(utf8_lossy(mount->out));
  if (source.empty()) return unknown();
  auto types = runner.run("lsblk", {"-s", "-no", "TYPE", source});
  if (!types || types->exit_status != 0) return unknown();
  std::string text = utf8_lossy(types->out);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (trim_unicode(std::string_view(text).substr(start, end - start)) == "crypt") {
      return DoctorCheck::ok(kCheckId, "Диск зашифрован");
    }
    start = end + 1;
  }
  return DoctorCheck::fail(
      kCheckId,
      "Диск не зашифрован: если организация требует шифрование, файлы не будут выдаваться");
}

}  // namespace bm::diagnostics
