// Which storage the drive serves: the first one, in settings order, whose
// client holds a sign-in.

#include <gtest/gtest.h>

#include "core/support/client_fixture.h"
#include "core/support/files.h"
#include "core/support/log_catcher.h"
#include "core/support/run.h"
#include "core/support/service_hooks.h"
#include "core/support/temp_dir.h"
#include "instance/storage_entry.h"

namespace bm::test {
namespace {

namespace fs = std::filesystem;
using test::MemorySecretStore;
using test::TempDir;
using test::write_file;

// s0 cannot attach (its address is refused), so it is listed without an entry.
const std::string kFour = R"({"storages": [
    {"key": "s0", "server": "http://drive.example"},
    {"key": "s1", "server": "https://one.example"},
    {"key": "s2", "server": "https://two.example"},
    {"key": "s3", "server": "https://three.example"}]})";

TEST(ActiveClient, TheFirstSignedInStorageInSettingsOrder) {
  TempDir tmp;
  fs::create_directories(tmp.path());
  write_file(tmp.path() / "settings.json", kFour);
  auto svc = open(params(tmp.path(), std::make_shared<MemorySecretStore>(), true));
  ASSERT_TRUE(svc) << svc.error().display();
  Service& service = **svc;
  ASSERT_FALSE(test::run(service.storages().find("s0")));
  ASSERT_EQ(test::run(service.storages().all()).size(), 3u);

  EXPECT_EQ(run(service.active_client()), nullptr);  // none signed in

  for (const char* key : {"s3", "s2"}) {
    test::run(test::run(service.storages().find(key))
                  ->client->load_tokens(test::record(Timestamp::now(), 3600)));
  }
  auto active = run(service.active_client());
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->config.key, "s2");
}

}  // namespace
}  // namespace bm::test
