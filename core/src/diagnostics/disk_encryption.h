#pragma once

// Whether the root file system lies on an encrypted block device, asked of
// the system's findmnt and lsblk.

#include <optional>
#include <string>
#include <vector>

#include "diagnostics/doctor_check.h"

namespace bm::diagnostics {

// What one program run gave: its standard output and exit status.
struct ProgramOutput {
  std::string out;
  int exit_status = 0;  // the exit code; 128 + the signal for a killed program
};

// Runs programs by name. The default searches the PATH of the environment;
// tests give a folder of their own programs.
class ProgramRunner {
 public:
  // Programs are looked up in `search_path` (a PATH-like list of folders),
  // or in the environment's PATH when none is given.
  explicit ProgramRunner(std::optional<std::string> search_path = std::nullopt)
      : search_path_(std::move(search_path)) {}

  // Starts `program` with `args`, standard input and error on /dev/null,
  // and waits for it, capturing its standard output. None when the program
  // cannot be found or started. Blocks: call it on the blocking pool.
  std::optional<ProgramOutput> run(const std::string& program,
                                   const std::vector<std::string>& args) const;

 private:
  std::optional<std::string> search_path_;
};

// "findmnt -no SOURCE /", then "lsblk -s -no TYPE {source}": ok
// "disk_encryption" when a trimmed output line of lsblk is exactly "crypt",
// fail when none is; warn when either program cannot be started or exits
// with a status other than 0, or when findmnt names no source. Blocks for
// as long as the programs run.
DoctorCheck check_disk_encryption(const ProgramRunner& runner = ProgramRunner());

}  // namespace bm::diagnostics
