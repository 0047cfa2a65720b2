/*
 * Checks the file digest against known values and against Python's hashlib, and the CRC-32 helpers
 * against fixed texts and numbers. The digest is an asynchronous task, so each call is driven to
 * its end by test::run before its result is examined.
 */
#include "crypto/checksum.h"

#include <gtest/gtest.h>

#include "core/support/child_process.h"
#include "core/support/client_fixture.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"

namespace bm::crypto {
namespace {

TEST(Checksum, Sha256OfFiles) {
  test::TempDir dir;
  struct Case {
    std::string content;
    // The digest in lowercase hex, the form in which sha256_file returns it.
    const char* digest;
  };
  // Known digests: empty input, "abc", and 1 MiB + 1 bytes of "a" (crosses a read).
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& c : cases) {
    test::write_file(dir.path() / "f", c.content);
    auto d = test::run(sha256_file(dir.path() / "f"));
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d.value(), c.digest);
  }
  test::write_file(dir.path() / "big", std::string(1048577, 'a'));
  auto big = test::run(sha256_file(dir.path() / "big"));
  // The empty end keeps Python from printing a newline, which would make the comparison fail.
  auto py = test::run_python(
      "import hashlib,sys;print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest(),end='')",
      {(dir.path() / "big").string()});
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big.value(), py.out);

  // A file that cannot be opened is reported as an Io error, not as the digest of empty input.
  auto missing = test::run(sha256_file(dir.path() / "none"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), CoreError::Kind::Io);
}

TEST(Checksum, Crc32TextKeepsLeadingZeros) {
  // The value has three hex digits and is padded to eight.
  EXPECT_EQ(crc32_text(0x00000abc), "00000abc");
  const std::string abc = "123456789";
  EXPECT_EQ(crc32_of(std::span(reinterpret_cast<const uint8_t*>(abc.data()), abc.size())),
            0xCBF43926u);  // the check value of CRC-32/ISO-HDLC
}

TEST(Checksum, ParseCrc32Header) {
  struct Case {
    const char* text;
    std::optional<uint32_t> value;
  };
  // A lowercase 0x may be repeated and a single plus is accepted, but at least one digit must
  // follow. Eight digits of f are the largest value; 100000000 needs a 33rd bit and is refused
  // instead of being cut to 0.
  const Case cases[] = {
      {"cbf43926", 0xcbf43926},
      {"CBF43926", 0xcbf43926},
      {"0xCBF43926", 0xcbf43926},
      {"0x0x0xabc", 0xabc},
      {"+ff", 0xff},
      {"0", 0},
      {"ffffffff", 0xffffffff},
      {"100000000", std::nullopt},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"+", std::nullopt},
      {"12g4", std::nullopt},
      {" ff", std::nullopt},
      {"0Xff", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_crc32(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace bm::crypto
