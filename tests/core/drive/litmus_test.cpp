// litmus, the WebDAV conformance suite, against the local drive over the
// devserver: runs only when BM_DRIVE_LITMUS names the suites to run (for
// example "basic copymove http"), since it takes a while; prints litmus's
// report and expects every named suite to pass.

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/support/child_process.h"
#include "core/support/client_fixture.h"
#include "core/support/drive_fs.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "drive/webdav/webdav_server.h"

namespace bm::drive {
namespace {

using bm::test::run;

TEST(LocalDriveLitmus, NamedSuitesPass) {
  const char* suites = std::getenv("BM_DRIVE_LITMUS");
  if (suites == nullptr || *suites == 0) GTEST_SKIP() << "set BM_DRIVE_LITMUS to run litmus";
  test::DriveFsFixture fx(nlohmann::json{{"folders", {"litmus"}}});
  ASSERT_TRUE(fx.ok()) << fx.error();
  auto secrets = std::make_shared<bm::test::MemorySecretStore>();
  auto server = run(WebdavServer::start(*secrets, "Brimsel", fx.fresh_fs()));
  ASSERT_TRUE(server) << server.error().display();
  std::string url =
      (*server)->url() + "%D0%9C%D0%BE%D0%B8%20%D1%84%D0%B0%D0%B9%D0%BB%D1%8B/litmus/";
  std::string cmd = "TESTS='" + std::string(suites) + "' litmus -k '" + url + "' brimsel '" +
                    (*server)->password() + "' 2>&1";
  auto out = bm::test::command_output(cmd);
  std::printf("%s\n", out.out.c_str());
  EXPECT_EQ(out.status, 0);
}

}  // namespace
}  // namespace bm::drive
