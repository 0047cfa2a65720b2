// The start from the C interface makes the instance's secrets store on
// secrets.bin in the instance directory, with the master key it was given.
// A started instance stays in the process's registry for good, so the check
// runs in a process of its own: this binary again, limited to the one test.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "core/support/child_process.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "encoding/base64.h"
#include "frame/frame.h"
#include "instance/service.h"
#include "secrets/encrypted_file_store.h"

namespace bm {
namespace {

namespace fs = std::filesystem;
using test::run;
using test::TempDir;

constexpr const char* kChildEnv = "BM_FRAME_SECRETS_CHILD";

TEST(FrameSecrets, StartHandsTheServiceAStoreOnSecretsBin) {
  test::Child child(test::Child::this_test("FrameSecretsChild.*"), {{kChildEnv, "1"}},
                    /*capture_output=*/false);
  int status = child.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the check in the child process failed";
}

TEST(FrameSecretsChild, Check) {
  if (std::getenv(kChildEnv) == nullptr) GTEST_SKIP() << "runs inside FrameSecrets only";
  TempDir tmp;
  secrets::Key key;
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 3 + 1);
  std::string key_text = base64_encode(key.data(), key.size());
  const std::string name = "frame-secrets-test";
  char* reply = start_instance(tmp.path().c_str(), name.c_str(), key_text.c_str(), false);
  ASSERT_NE(reply, nullptr);
  EXPECT_STREQ(reply, R"({"ok":true,"result":{"already":false,"started":true}})");
  std::free(reply);

  auto service = find_core(name);
  ASSERT_TRUE(service);
  auto* store = dynamic_cast<EncryptedFileSecretStore*>(service->secrets().get());
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->file(), tmp.path() / name / "secrets.bin");
  // The only secret a fresh start writes is the content cache's local key.
  auto cache_key = run(store->get("cache-key"));
  ASSERT_TRUE(cache_key);
  EXPECT_EQ(cache_key->value_or("").size(), 44u);

  // Sealed with the master key: a store of our own with that key reads it.
  ASSERT_TRUE(run(service->secrets()->set("webdav-password", "pw")));
  EncryptedFileSecretStore same_key(store->file(), key);
  EXPECT_EQ(run(same_key.get("webdav-password"))->value_or(""), "pw");
}

}  // namespace
}  // namespace bm
