/*
 * Exercises replace_file on real files inside a temporary folder, passing the path from
 * temp_sibling as the intermediate file. The successful cases check the new content, the vanished
 * temporary and the owner-only mode. The failing cases block one step each: a non-empty folder at
 * the target stops the rename, and a folder at the temporary's path stops the write. In both, what
 * was at the target has to survive.
 */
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

TEST(ReplaceFile, ReplacesWholeAndLeavesNoTemporary) {
  TempDir tmp;
  fs::path target = tmp.path() / "settings.json";
  // Longer than the new content, so writing in place without truncating would leave a tail and
  // fail the comparison.
  write_file(target, "old content that is longer");
  ASSERT_TRUE(replace_file(target, temp_sibling(target), "new"));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_FALSE(fs::exists(tmp.path() / "settings.json.tmp"));
}

TEST(ReplaceFile, OwnerOnlyWhateverTheMaskAlsoForALeftoverTemporary) {
  TempDir tmp;
  fs::path target = tmp.path() / "f";
  // The mask only clears bits: 0666 would come out as 0644 under 022 and stay 0666 under 0, so
  // 0600 cannot come from the mask here.
  for (mode_t mask : {022, 077, 0}) {
    SCOPED_TRACE(mask);
    mode_t old = ::umask(mask);
    // A temporary left by an earlier failure, with other bits.
    write_file(temp_sibling(target), "leftover");
    ::chmod(temp_sibling(target).c_str(), 0666);
    Status ok = replace_file(target, temp_sibling(target), "x");
    ::umask(old);
    // Asserted after the mask is restored, because a failed ASSERT returns at once and the mask
    // belongs to the whole process.
    ASSERT_TRUE(ok);
    EXPECT_EQ(mode_bits(target), 0600u);
  }
}

TEST(ReplaceFile, FailedRenameKeepsTargetAndLeavesOwnerOnlyTemporary) {
  for (mode_t mask : {022, 077}) {
    SCOPED_TRACE(mask);
    TempDir tmp;
    fs::path target = tmp.path() / "target";
    fs::create_directories(target / "inner");  // a non-empty folder cannot be replaced
    mode_t old = ::umask(mask);
    Status st = replace_file(target, temp_sibling(target), "x");
    ::umask(old);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().kind(), CoreError::Kind::Io);
    EXPECT_TRUE(fs::is_directory(target / "inner"));
    // The content was already written when the rename failed, and the temporary is not removed.
    EXPECT_EQ(read_file(temp_sibling(target)), "x");
    EXPECT_EQ(mode_bits(temp_sibling(target)), 0600u);
  }
}

TEST(ReplaceFile, UnwritableTemporaryLeavesTargetAlone) {
  TempDir tmp;
  fs::path target = tmp.path() / "target";
  write_file(target, "keep");
  fs::create_directories(temp_sibling(target));
  Status st = replace_file(target, temp_sibling(target), "x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().display(), "ввод-вывод: Is a directory (os error 21)");
  EXPECT_EQ(read_file(target), "keep");
}

}  // namespace
}  // namespace bm
