// external_upload and external_download move a 100 MiB file without holding
// it in memory. The transfers run in a child process of their own (this test
// binary started again) that reports its resident memory before each
// transfer and its peak during it; the devserver is another process and not
// measured.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/commands/cmd_rows.h"
#include "core/support/child_process.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"

namespace bm::test {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kChildDirEnv = "BM_EXTERNAL_STREAM_DIR";
constexpr uint64_t kFileSize = uint64_t{100} << 20;
constexpr uint64_t kChunk = uint64_t{1} << 20;
// What a transfer may add to the process's resident memory.
constexpr uint64_t kMaxGrowth = uint64_t{40} << 20;

// A value of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when absent.
uint64_t status_bytes(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + ":", 0) == 0) {
      std::istringstream words(line.substr(key.size() + 1));
      uint64_t kib = 0;
      words >> kib;
      return kib * 1024;
    }
  }
  return 0;
}

// Lowers the peak to the present resident size, where the kernel allows it;
// otherwise the peak of the whole run is read later, which only makes the
// measured growth larger.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The byte at `offset` of the test file: not a short repeat, so a misplaced
// chunk is seen.
uint8_t pattern(uint64_t offset) {
  return static_cast<uint8_t>(((offset * 2654435761u) >> 13) ^ (offset >> 20));
}

bool write_pattern(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::vector<uint8_t> buffer(kChunk);
  bool ok = true;
  for (uint64_t at = 0; ok && at < kFileSize; at += kChunk) {
    for (uint64_t i = 0; i < kChunk; ++i) buffer[i] = pattern(at + i);
    ok = ::write(fd, buffer.data(), kChunk) == static_cast<ssize_t>(kChunk);
  }
  return ::close(fd) == 0 && ok;
}

// The offset of the first byte that differs from the pattern, the size when
// none does, or -1 when the file cannot be read.
int64_t first_difference(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::vector<uint8_t> buffer(kChunk);
  uint64_t at = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      ::close(fd);
      return -1;
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[static_cast<size_t>(i)] != pattern(at + static_cast<uint64_t>(i))) {
        ::close(fd);
        return static_cast<int64_t>(at) + i;
      }
    }
    at += static_cast<uint64_t>(n);
  }
  ::close(fd);
  return static_cast<int64_t>(at);
}

// The child: one upload of the file and one download of it back, each
// measured, and a line per transfer on standard output.
TEST(CmdExternalStreamChild, Run) {
  const char* dir_env = std::getenv(kChildDirEnv);
  if (dir_env == nullptr) GTEST_SKIP() << "runs as a child process only";
  const fs::path dir(dir_env);
  InstanceFixture d(Json{{"external", {{{"title", "Поток"}}}}});
  ASSERT_TRUE(d.ok()) << d.error();
  const std::string conn = d.drive().seeded()["external"]["Поток"];
  const fs::path source = dir / "big.bin";
  const fs::path back = dir / "back.bin";
  ASSERT_TRUE(write_pattern(source));
  // One small exchange first, so that the connection and the buffers of the
  // road are in place before anything is measured.
  ASSERT_NE(d.result({{"cmd", "external_list"}}), nullptr);

  auto measured = [&](const char* name, const Json& request) {
    reset_peak();
    const uint64_t before = status_bytes("VmRSS");
    std::string reply = d.call(request);
    const uint64_t peak = status_bytes("VmHWM");
    std::printf("STREAM %s %llu %llu\n", name, static_cast<unsigned long long>(before),
                static_cast<unsigned long long>(peak));
    std::fflush(stdout);
    return Json::parse(reply);
  };

  Json up = measured("upload", {{"cmd", "external_upload"},
                                {"local_path", source.string()},
                                {"conn", conn},
                                {"path", "/big.bin"}});
  ASSERT_EQ(up["ok"], true) << up.dump();
  EXPECT_EQ(up["result"]["size"], kFileSize);

  Json down = measured("download", {{"cmd", "external_download"},
                                    {"dest", back.string()},
                                    {"conn", conn},
                                    {"path", "/big.bin"}});
  ASSERT_EQ(down["ok"], true) << down.dump();
  EXPECT_EQ(down["result"]["bytes"], kFileSize);
  EXPECT_EQ(first_difference(back), static_cast<int64_t>(kFileSize));
  std::printf("RESULT %s\n", ::testing::Test::HasFailure() ? "failed" : "ok");
  std::fflush(stdout);
}

TEST(CmdExternalStream, HundredMebibytesBothWaysInLittleMemory) {
  bm::test::TempDir dir;
  std::map<std::string, std::string> env{{kChildDirEnv, dir.path().string()}};
  // Under AddressSanitizer freed blocks are kept back for a while, which would
  // count as growth here; the child reuses them at once instead.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] =
      std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "quarantine_size_mb=0";
  bm::test::Child child(test::Child::this_test("CmdExternalStreamChild.Run"), env);

  std::map<std::string, std::pair<uint64_t, uint64_t>> figures;
  std::string result;
  for (std::string line = child.read_line(std::chrono::seconds(240)); !line.empty();
       line = child.read_line(std::chrono::seconds(240))) {
    std::istringstream words(line);
    std::string tag, name;
    words >> tag;
    if (tag == "STREAM") {
      uint64_t before = 0, peak = 0;
      words >> name >> before >> peak;
      figures[name] = {before, peak};
    } else if (tag == "RESULT") {
      words >> result;
      break;
    }
  }
  EXPECT_EQ(result, "ok") << "the child's own checks failed or it did not finish";
  for (const char* name : {"upload", "download"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(figures.count(name), 1u);
    const auto [before, peak] = figures[name];
    const uint64_t growth = peak > before ? peak - before : 0;
    std::printf("%s of %llu MiB: resident %.1f MiB before, peak %.1f MiB, growth %.1f MiB\n", name,
                static_cast<unsigned long long>(kFileSize >> 20), before / 1048576.0,
                peak / 1048576.0, growth / 1048576.0);
    RecordProperty(std::string(name) + "_growth_bytes", std::to_string(growth));
    EXPECT_LT(growth, kMaxGrowth);
  }
}

}  // namespace
}  // namespace bm::test
