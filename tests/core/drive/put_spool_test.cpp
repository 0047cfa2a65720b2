// A write's spool keeps the bytes it is given sealed on the disk: the file
// never holds them in the clear, and its cipher opens them at any offset.

#include "drive/fs/put_spool.h"

#include <gtest/gtest.h>

#include "core/support/files.h"
#include "core/support/temp_dir.h"

namespace bm::drive {
namespace {

TEST(PutSpool, TheBytesRestSealedAndOpenAtTheirOffsets) {
  bm::test::TempDir dir;
  auto spool = PutSpool::create(dir.path(), std::nullopt);
  ASSERT_TRUE(spool);
  std::string clear;
  for (int i = 0; clear.size() < 300000; ++i)
    clear += "confidential line " + std::to_string(i) + "\n";
  // In pieces of odd sizes, as a body arrives.
  for (size_t at = 0; at < clear.size(); at += 65537) {
    ASSERT_TRUE((*spool)->append(std::string_view(clear).substr(at, 65537)));
  }
  ASSERT_TRUE((*spool)->finish());
  std::string on_disk = bm::test::read_file((*spool)->path());
  ASSERT_EQ(on_disk.size(), clear.size());
  EXPECT_EQ(on_disk.find("confidential"), std::string::npos);
  std::string piece = on_disk.substr(100001, 70000);
  (*spool)->cipher()->apply(100001,
                            std::span(reinterpret_cast<uint8_t*>(piece.data()), piece.size()));
  EXPECT_EQ(piece, clear.substr(100001, 70000));
  const auto path = (*spool)->path();
  spool->reset();
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace bm::drive
