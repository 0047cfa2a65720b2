#include "diagnostics/disk_encryption.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"

namespace bm::diagnostics {
namespace {

using test::TempDir;

// Writes an executable shell script named `name` into `dir`.
void program(const std::filesystem::path& dir, const std::string& name, const std::string& body) {
  auto path = dir / name;
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
}

struct Row {
  std::string name;
  std::optional<std::string> findmnt;  // script body; none: no such program
  std::optional<std::string> lsblk;
  CheckStatus status;
  std::string message;
};

const std::string kUnknown = "Не удалось узнать, зашифрован ли диск";
const std::string kPlain =
    "Диск не зашифрован: если организация требует шифрование, файлы не будут выдаваться";

TEST(DiskEncryption, FakeProgramsOnThePath) {
  const std::string source = "echo '  /dev/mapper/root  '";
  const Row rows[] = {
      {"crypt among trimmed lines", source, "printf 'disk\\npart\\n  crypt  \\n'", CheckStatus::Ok,
       "Диск зашифрован"},
      {"no crypt line", source, "printf 'disk\\npart\\n'", CheckStatus::Fail, kPlain},
      {"lsblk prints nothing", source, "true", CheckStatus::Fail, kPlain},
      {"crypt inside a word", source, "echo cryptx", CheckStatus::Fail, kPlain},
      {"no findmnt", std::nullopt, "echo crypt", CheckStatus::Warn, kUnknown},
      {"no lsblk", source, std::nullopt, CheckStatus::Warn, kUnknown},
      {"findmnt names no source", "echo '   '", "echo crypt", CheckStatus::Warn, kUnknown},
      // A failing program says nothing about the disk, whatever it printed.
      {"findmnt fails", source + "; exit 1", "echo crypt", CheckStatus::Warn, kUnknown},
      {"lsblk fails", source, "echo disk; exit 32", CheckStatus::Warn, kUnknown},
      {"lsblk killed", source, "kill -9 $$", CheckStatus::Warn, kUnknown},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    if (row.findmnt) program(dir.path(), "findmnt", *row.findmnt);
    if (row.lsblk) program(dir.path(), "lsblk", *row.lsblk);
    auto check = check_disk_encryption(ProgramRunner(dir.path().string()));
    EXPECT_EQ(check.id, "disk_encryption");
    EXPECT_EQ(check.status, row.status);
    EXPECT_EQ(check.message, row.message);
  }
}

TEST(DiskEncryption, TheArgumentsReachThePrograms) {
  TempDir dir;
  auto log = dir.path() / "args";
  program(dir.path(), "findmnt", "echo \"$@\" >> " + log.string() + "; echo '/dev/a b'");
  program(dir.path(), "lsblk", "for a in \"$@\"; do echo \"[$a]\" >> " + log.string() + "; done");
  (void)check_disk_encryption(ProgramRunner(dir.path().string()));
  EXPECT_EQ(test::read_file(log), "-no SOURCE /\n[-s]\n[-no]\n[TYPE]\n[/dev/a b]\n");
}

}  // namespace
}  // namespace bm::diagnostics
