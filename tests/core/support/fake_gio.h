#pragma once

// A stand-in for the desktop's gio program: a shell script in a test's folder
// that records each run (its arguments, then what it read on standard input)
// in a log and answers as the test says. The drive is told to run it through
// GioConfig::program, so no PATH or environment of the test process changes.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/support/files.h"
#include "drive/mount/gio.h"

namespace bm::test {

struct FakeGioAnswers {
  // Shell lines run for "mount" (after standard input is read), "info" and
  // "mount -u"; each ends the script's run with its own exit.
  std::string mount = "exit 0";
  std::string info = "exit 1";
  std::string unmount = "exit 0";
};

class FakeGio {
 public:
  FakeGio(const std::filesystem::path& dir, const FakeGioAnswers& answers)
      : script_(dir / "gio"), log_(dir / "gio.log") {
    write_file(script_,
               "#!/bin/sh\n"
               "echo \"$*\" >> '" +
                   log_.string() +
                   "'\n"
                   "input=$(cat)\n"
                   "printf 'stdin=%s\\n' \"$input\" | tr '\\n' '|' >> '" +
                   log_.string() +
                   "'\n"
                   "echo >> '" +
                   log_.string() +
                   "'\n"
                   "case \"$1 $2\" in\n"
                   "  'mount -u') " +
                   answers.unmount +
                   " ;;\n"
                   "  mount*) " +
                   answers.mount +
                   " ;;\n"
                   "  info*) " +
                   answers.info +
                   " ;;\n"
                   "esac\n"
                   "exit 99\n");
    ::chmod(script_.c_str(), 0755);
  }

  // The config that runs this script, with short limits for hanging answers.
  drive::GioConfig config(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    drive::GioConfig gio;
    gio.program = script_.string();
    gio.mount_limit = limit;
    gio.info_limit = limit;
    gio.unmount_limit = limit;
    gio.folder_wait = std::chrono::milliseconds(200);  // the stand-in makes no GVFS folder
    return gio;
  }

  // One entry per run: "{arguments} stdin={what it read, lines joined by |}|".
  std::vector<std::string> runs() const {
    std::vector<std::string> out;
    std::string text = read_file(log_);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string args = text.substr(start, end - start);
      size_t next = text.find('\n', end + 1);
      if (next == std::string::npos) next = text.size();
      out.push_back(args + " " + text.substr(end + 1, next - end - 1));
      start = next + 1;
    }
    return out;
  }

  const std::filesystem::path& script() const { return script_; }

 private:
  std::filesystem::path script_;
  std::filesystem::path log_;
};

}  // namespace bm::test
