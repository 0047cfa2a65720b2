#include "fs/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"

namespace bm {
namespace {

namespace fs = std::filesystem;
using test::mode_bits;
using test::read_file;
using test::TempDir;
using test::write_file;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ReplaceFile, ReplacesWholeAndLeavesNoTemporary) {
  TempDir tmp;
  fs::path target = tmp.path() / "settings.json";
  write_file(target, "old content that is longer");
  ASSERT_TRUE(replace_file(target, "new"));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"settings.json"});
}

TEST(ReplaceFile, OwnTemporaryNeverTouchesTheSharedSibling) {
  // Another process's half-written "settings.json.tmp" is neither renamed
  // nor truncated.
  TempDir tmp;
  fs::path target = tmp.path() / "settings.json";
  write_file(temp_sibling(target), "{\"half");
  ASSERT_TRUE(replace_file(target, "{}"));
  EXPECT_EQ(read_file(target), "{}");
  EXPECT_EQ(read_file(temp_sibling(target)), "{\"half");
}

TEST(ReplaceFile, TemporariesAreDistinctAndNameTheProcess) {
  fs::path a = unique_temp_sibling("/d/settings.json");
  fs::path b = unique_temp_sibling("/d/settings.json");
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.string().starts_with("/d/settings.json." + std::to_string(::getpid()) + "-")) << a;
  EXPECT_TRUE(a.string().ends_with(".tmp")) << a;
}

TEST(ReplaceFile, OwnerOnlyWhateverTheMaskAlsoForALeftoverTemporary) {
  TempDir tmp;
  fs::path target = tmp.path() / "f";
  for (mode_t mask : {022, 077, 0}) {
    SCOPED_TRACE(mask);
    mode_t old = ::umask(mask);
    ASSERT_TRUE(replace_file(target, "x"));
    EXPECT_EQ(mode_bits(target), 0600u);
    // A temporary left by an earlier failure, with other bits.
    write_file(temp_sibling(target), "leftover");
    ::chmod(temp_sibling(target).c_str(), 0666);
    Status ok = replace_file(target, temp_sibling(target), "x");
    ::umask(old);
    ASSERT_TRUE(ok);
    EXPECT_EQ(mode_bits(target), 0600u);
  }
}

TEST(ReplaceFile, FailedRenameKeepsTargetNamesItAndRemovesTheTemporary) {
  TempDir tmp;
  fs::path target = tmp.path() / "target";
  fs::create_directories(target / "inner");  // a non-empty folder cannot be replaced
  Status st = replace_file(target, "x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind(), CoreError::Kind::Io);
  EXPECT_EQ(st.error().display(),
            "ввод-вывод: " + target.string() + ": Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(target / "inner"));
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"target"});
}

TEST(ReplaceFile, GivenTemporaryStaysOwnerOnlyAfterAFailedRename) {
  for (mode_t mask : {022, 077}) {
    SCOPED_TRACE(mask);
    TempDir tmp;
    fs::path target = tmp.path() / "target";
    fs::create_directories(target / "inner");
    mode_t old = ::umask(mask);
    Status st = replace_file(target, temp_sibling(target), "x");
    ::umask(old);
    ASSERT_FALSE(st);
    EXPECT_EQ(read_file(temp_sibling(target)), "x");
    EXPECT_EQ(mode_bits(temp_sibling(target)), 0600u);
  }
}

TEST(ReplaceFile, UnwritableTemporaryLeavesTargetAloneAndNamesTheTemporary) {
  TempDir tmp;
  fs::path target = tmp.path() / "target";
  write_file(target, "keep");
  fs::create_directories(temp_sibling(target));
  Status st = replace_file(target, temp_sibling(target), "x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().display(),
            "ввод-вывод: " + temp_sibling(target).string() + ": Is a directory (os error 21)");
  EXPECT_EQ(read_file(target), "keep");
}

TEST(ReplaceFile, InjectedFailureLeavesEverythingAsItWas) {
  TempDir tmp;
  fs::path target = tmp.path() / "target";
  write_file(target, "keep");
  fail_next_replacements_for_test(1);
  Status st = replace_file(target, "x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind(), CoreError::Kind::Io);
  EXPECT_EQ(read_file(target), "keep");
  EXPECT_TRUE(replace_file(target, "x"));
  EXPECT_EQ(read_file(target), "x");
}

TEST(ReadFileIfExists, MissingIsNothingAndOtherFailuresNameThePath) {
  TempDir tmp;
  auto missing = read_file_if_exists(tmp.path() / "none");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  auto folder = read_file_if_exists(tmp.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().display(),
            "ввод-вывод: " + tmp.path().string() + ": Is a directory (os error 21)");
}

}  // namespace
}  // namespace bm
