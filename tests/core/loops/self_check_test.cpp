// The self-check run and the drive probe against the devserver.

#include "loops/self_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "cache/content_cache.h"
#include "core/support/instance_fixture.h"
#include "core/support/run.h"
#include "encoding/base64.h"
#include "instance/service.h"
#include "loops/drive_probe.h"

namespace bm::test {
namespace {

using namespace std::chrono_literals;
using diagnostics::CheckStatus;
using diagnostics::DoctorCheck;
using nlohmann::json;

// Proxy variables naming a proxy that does not answer: a probe that used
// them would fail.
class DeadProxy {
 public:
  // Each value is set with the overwrite flag, so a proxy already in the environment is replaced
  // too. The two NO_PROXY variables go away because an exemption for the local host would let a
  // client that honours proxies reach the devserver anyway, and the test would then prove nothing.
  DeadProxy() {
    for (const char* name : kNames) ::setenv(name, "http://127.0.0.1:9", 1);
    ::unsetenv("NO_PROXY");
    ::unsetenv("no_proxy");
  }
  // The variables end up unset, not restored to earlier values, so later tests in the same process
  // start without a proxy from these names.
  ~DeadProxy() {
    for (const char* name : kNames) ::unsetenv(name);
  }

 private:
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"};
};

TEST(DriveProbe, PassesOnlyForASuccessWithDavAndNeverGoesThroughAProxy) {
  InstanceFixture fx(nullptr, {});
  ASSERT_TRUE(fx.ok()) << fx.error();
  // Declared after the fixture on purpose: the bring-up runs before the dead proxy is set, and as
  // locals die in reverse order, the variables are gone again before the fixture is torn down.
  DeadProxy proxy;
  struct Row {
    json script;
    bool passed;
  };
  // A pass needs both halves: 200 without DAV fails, and so does 401 with it. The second row
  // spells the header in lower case and answers 204, so the name is matched without regard to case
  // and the status need not be 200.
  const Row rows[] = {
      {{{"status", 200}, {"headers", {{"DAV", "1, 2"}}}, {"body", ""}}, true},
      {{{"status", 204}, {"headers", {{"dav", "1"}}}, {"body", ""}}, true},
      {{{"status", 200}, {"body", ""}}, false},
      {{{"status", 401}, {"headers", {{"DAV", "1"}}}, {"body", ""}}, false},
  };
  const std::string url = fx.server() + "/drive/";
  for (const Row& row : rows) {
    fx.drive().server().control().script("OPTIONS", "/drive/", row.script);
    EXPECT_EQ(run(loops::probe_drive(url, "brimsel", "pw")), row.passed) << row.script.dump();
    // Taking the requests also empties the log, which is why each row can expect exactly one.
    auto sent = fx.take_requests();
    ASSERT_EQ(sent.size(), 1u) << "the probe reached the drive itself";
    EXPECT_EQ(sent[0].method, "OPTIONS");
    EXPECT_EQ(sent[0].target, "/drive/");
    // Basic credentials are the Base64 form of "name:password", here the ten bytes of
    // "brimsel:pw".
    EXPECT_EQ(sent[0].header("authorization"),
              "Basic " + base64_encode(std::vector<uint8_t>{'b', 'r', 'i', 'm', 's', 'e', 'l', ':',
                                                            'p', 'w'}));
  }
  // No answer within 5 s: failed, and the caller goes on after those 5 s.
  fx.drive().server().control().script(
      "OPTIONS", "/drive/", {{"status", 200}, {"headers", {{"DAV", "1"}}}, {"delay_ms", 8000}});
  // The delayed reply would count as a pass, so a false result can come only from giving up. The
  // upper bound of 7.5 s stays below the 8 s delay, which shows that the probe did not sit out the
  // reply; the lower bound rules out an early failure such as a refused connection.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(run(loops::probe_drive(url, "brimsel", "pw")));
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_GE(took, 4500ms);
  EXPECT_LT(took, 7500ms);
}

TEST(OverallStatus, DiskEncryptionNeverCountsFixedIsOk) {
  struct Row {
    diagnostics::CheckList checks;
    std::string overall;
  };
  // The worst status wins wherever it stands in the list: fail beats warn in both orders, and warn
  // beats ok. An empty list is ok, and disk_encryption is left out whether it failed or warned.
  const Row rows[] = {
      {{}, "ok"},
      {{DoctorCheck::fail("disk_encryption", "m"), DoctorCheck::ok("network", "m")}, "ok"},
      {{DoctorCheck::warn("disk", "m"), DoctorCheck::fail("tls", "m")}, "fail"},
      {{DoctorCheck::fail("tls", "m"), DoctorCheck::warn("disk", "m")}, "fail"},
      {{DoctorCheck::warn("disk", "m"), DoctorCheck::ok("tls", "m")}, "warn"},
      {{DoctorCheck::fixed("cache", "m", "evict")}, "ok"},
      {{DoctorCheck::warn("disk_encryption", "m")}, "ok"},
  };
  for (const Row& row : rows) EXPECT_EQ(loops::overall_status(row.checks), row.overall);
}

// Returns the first check with this id, or null if there is none. The pointer leads into the
// caller's list, so the report has to outlive it.
const DoctorCheck* find_check(const diagnostics::CheckList& checks, const std::string& id) {
  for (const auto& c : checks) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

TEST(Doctor, WithoutAStorageFailsWithTheLookupsText) {
  InstanceFixture fx(nullptr, {});
  ASSERT_TRUE(fx.ok()) << fx.error();
  // The lookup fails before anything is sent, so the upload asked for by the second argument
  // leaves no request behind.
  auto report = run(loops::doctor(fx.service(), true));
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().user_message(), "хранилищ нет: добавьте адрес сервера");
  EXPECT_TRUE(fx.take_requests().empty());
}

TEST(Doctor, AnOverLimitCacheIsEvictedBeforeItsFiguresAreTaken) {
  InstanceFixture fx;
  ASSERT_TRUE(fx.ok()) << fx.error();
  auto cache = fx.service()->content_cache();
  ASSERT_TRUE(cache);
  // The limit is 3 MiB and three entries of 2 MiB make 6 MiB. Two of them have to go: after one
  // eviction 4 MiB would still be over, after two 2 MiB fit.
  cache->set_limit_bytes(3u << 20);
  for (int i = 0; i < 3; ++i) {
    cache::CacheEntry entry;
    entry.id = "00000000-0000-4000-8000-00000000000" + std::to_string(i);
    entry.node_id = "n" + std::to_string(i);
    entry.version_id = "v";
    entry.etag = "e";
    entry.size = 2u << 20;
    ASSERT_TRUE(cache->insert(entry));
  }
  auto report = run(loops::doctor(fx.service(), false));
  ASSERT_TRUE(report) << report.error().display();
  const DoctorCheck* check = find_check(report->checks, "cache");
  ASSERT_TRUE(check);
  EXPECT_EQ(check->status, CheckStatus::Fixed) << check->message.value_or("");
  EXPECT_EQ(check->fixed_by, "evict");
  EXPECT_LE(cache->total_size(), 3u << 20);
}

TEST(Doctor, AFeedResetIsReportedByTheFirstRunOnly) {
  InstanceFixture fx;
  ASSERT_TRUE(fx.ok()) << fx.error();
  // The raised flag is used up by the run that reports it, so the order of the two runs matters
  // here.
  fx.service()->feed_reset().raise();
  auto first = run(loops::doctor(fx.service(), false));
  auto second = run(loops::doctor(fx.service(), false));
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(find_check(first->checks, "cursor"));
  EXPECT_FALSE(find_check(second->checks, "cursor"));
  // Server checks first, then the local ones, the disk encryption last.
  ASSERT_FALSE(first->checks.empty());
  EXPECT_EQ(first->checks.front().id, "network");
  EXPECT_EQ(first->checks.back().id, "disk_encryption");
}

TEST(Doctor, TheUploadReachesTheServerAndItsRefusalFailsTheRun) {
  InstanceFixture fx;
  ASSERT_TRUE(fx.ok()) << fx.error();
  auto sent = run(loops::doctor(fx.service(), true));
  ASSERT_TRUE(sent) << sent.error().display();
  auto kept = fx.drive().control("GET", "/reports")["diagnostics"];
  ASSERT_EQ(kept.size(), 1u);
  // The copy kept by the server must hold as many checks as the report handed to the caller.
  EXPECT_EQ(kept[0]["report"]["checks"].size(), sent->checks.size());

  // The checks themselves succeed this time too; the refused upload alone turns the run into an
  // error, and the server's message becomes the user's text.
  fx.drive().server().control().script(
      "POST", "/api/client/v1/diagnostics",
      {{"status", 403}, {"body", {{"error", {{"code", "forbidden"}, {"message", "нельзя"}}}}}});
  auto refused = run(loops::doctor(fx.service(), true));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().user_message(), "нельзя");
}

TEST(Doctor, NoUploadWithoutASignIn) {
  // The storage exists but is not signed in. Unlike a missing storage this is no error: the run
  // still gives its report and skips the upload.
  InstanceFixture fx(nullptr, {StorageSeed{"main", false, false}});
  ASSERT_TRUE(fx.ok()) << fx.error();
  auto report = run(loops::doctor(fx.service(), true));
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_TRUE(fx.drive().control("GET", "/reports")["diagnostics"].empty());
}

}  // namespace
}  // namespace bm::test
