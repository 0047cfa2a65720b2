// The drive of a Service through a stand-in gio: bringing the server up with
// and without the process's mount permission, the command `mount`, the
// unmount, letting the drive go, and `quit` unmounting before it ends the
// process.

#include <gtest/gtest.h>

#include "api/policy.h"
#include "commands/dispatcher.h"
#include "core/support/client_fixture.h"
#include "core/support/fake_gio.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/service_hooks.h"
#include "core/support/temp_dir.h"
#include "drive/mount/mount_registry.h"
#include "instance/storage_entry.h"

namespace bm::test {
namespace {

namespace fs = std::filesystem;

// A light Service (no background tasks) on an empty data folder with one
// configured storage, signed in or not, running the fake gio.
struct DriveBench {
  TempDir dir;
  std::unique_ptr<FakeGio> gio;
  std::shared_ptr<Service> service;

  explicit DriveBench(bool mount_allowed, bool signed_in = true, FakeGioAnswers answers = {},
                      std::string settings = R"({"storages": [
        {"key": "s1", "server": "https://one.example"}], "mount_on_start": false})",
                      const fs::path& base = {})
      : dir(base) {
    fs::create_directories(dir.path() / "data");
    fs::create_directories(dir.path() / "home");
    write_file(dir.path() / "data" / "settings.json", settings);
    gio = std::make_unique<FakeGio>(dir.path(), answers);
    Service::Params p = params(dir.path() / "data", std::make_shared<MemorySecretStore>(), true);
    p.mount_allowed = mount_allowed;
    p.gio = gio->config();
    const std::string home = (dir.path() / "home").string();
    p.desktop = [home] { return drive::DesktopEnv{home, std::nullopt, "/nonexistent"}; };
    auto opened = open(std::move(p));
    if (!opened) throw std::runtime_error(opened.error().display());
    service = *opened;
    keep_until_exit(service);
    if (signed_in) {
      run(run(service->storages().find("s1"))->client->load_tokens(record(Timestamp::now(), 3600)));
    }
  }
  std::string dav() const { return "dav" + service->drive().view().url->substr(4); }
};

TEST(ServiceDrive, WithoutMountPermissionTheServerRunsAndGioNeverMounts) {
  DriveBench bench(false);
  ASSERT_TRUE(run(bench.service->mount_disk()));
  DriveView view = bench.service->drive().view();
  ASSERT_TRUE(view.url);
  EXPECT_TRUE(view.url->starts_with("http://127.0.0.1:"));
  EXPECT_TRUE(view.url->ends_with("/Brimsel/"));
  EXPECT_FALSE(view.mounted);
  EXPECT_EQ(view.mount_folder, std::nullopt);
  EXPECT_TRUE(run(bench.service->drive().fs()).has_value());

  auto mounted = run(bench.service->mount_command());
  ASSERT_FALSE(mounted);
  EXPECT_EQ(mounted.error().display(), "монтирование выключено в этом процессе");
  EXPECT_EQ(nlohmann::json::parse(read_file(bench.dir.path() / "data" / "settings.json"))
                .at("mount_on_start"),
            true);
  EXPECT_TRUE(bench.gio->runs().empty());

  // The unmount still asks gio, whatever the permission.
  ASSERT_TRUE(run(bench.service->drive().unmount()));
  EXPECT_EQ(bench.gio->runs(), (std::vector<std::string>{"mount -u " + bench.dav() + " stdin=|"}));
}

TEST(ServiceDrive, WithoutASignedInStorageNothingStarts) {
  DriveBench bench(true, false);
  ASSERT_TRUE(run(bench.service->mount_disk()));
  EXPECT_EQ(bench.service->drive().view(), DriveView{});
  EXPECT_FALSE(run(bench.service->drive().fs()).has_value());
  auto mounted = run(bench.service->mount_command());
  ASSERT_FALSE(mounted);
  EXPECT_EQ(mounted.error().kind(), CoreError::Kind::NotLoggedIn);
  EXPECT_EQ(mounted.error().text(), "сначала добавьте хранилище и войдите");
  // No server, no child.
  ASSERT_TRUE(run(bench.service->drive().unmount()));
  EXPECT_TRUE(bench.gio->runs().empty());
}

TEST(ServiceDrive, APolicyWithoutTheDriveStartsNothingAndRefusesMount) {
  DriveBench bench(true);
  api::Policy policy;
  policy.mount_allowed = false;
  bench.service->policy()->set(policy);
  ASSERT_TRUE(run(bench.service->mount_disk()));
  EXPECT_EQ(bench.service->drive().view(), DriveView{});
  auto mounted = run(bench.service->mount_command());
  ASSERT_FALSE(mounted);
  EXPECT_EQ(mounted.error().display(), "Политика организации запрещает диск на этом устройстве");
}

TEST(ServiceDrive, MountOnceUnmountAndLetGo) {
  DriveBench bench(true, true, {}, R"({"storages": [
        {"key": "s1", "server": "https://one.example"}]})");
  ASSERT_TRUE(run(bench.service->mount_disk()));
  DriveView view = bench.service->drive().view();
  ASSERT_TRUE(view.url);
  EXPECT_TRUE(view.mounted);
  EXPECT_EQ(view.mount_folder, bench.dav());  // no GVFS folder: the dav address
  std::string password = run(bench.service->secrets()->get("webdav-password")).value().value();
  EXPECT_EQ(bench.gio->runs(), (std::vector<std::string>{"mount " + bench.dav() +
                                                         " stdin=brimsel|" + password + "|"}));

  // Mounted already: nothing more happens.
  ASSERT_TRUE(run(bench.service->mount_disk()));
  EXPECT_EQ(bench.gio->runs().size(), 1u);
  // The command mounts again and answers where the drive shows.
  auto place = run(bench.service->mount_command());
  ASSERT_TRUE(place) << place.error().display();
  EXPECT_EQ(*place, bench.dav());
  EXPECT_EQ(bench.gio->runs().size(), 2u);

  ASSERT_TRUE(run(bench.service->drive().unmount()));
  view = bench.service->drive().view();
  EXPECT_TRUE(view.url);  // the server keeps serving
  EXPECT_FALSE(view.mounted);
  EXPECT_FALSE(drive::drive_is_mounted_here(*view.url));
  EXPECT_EQ(bench.gio->runs().back(), "mount -u " + bench.dav() + " stdin=|");

  run(bench.service->drive().release());
  EXPECT_EQ(bench.service->drive().view(), DriveView{});
  EXPECT_FALSE(run(bench.service->drive().fs()).has_value());
}

TEST(ServiceDrive, AFailedMountIsReportedAndTheServerStays) {
  DriveBench bench(true, true, {"echo 'no dav' >&2; exit 1", "exit 1", "exit 0"},
                   R"({"storages": [{"key": "s1", "server": "https://one.example"}]})");
  Status up = run(bench.service->mount_disk());
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().display(), "gio mount: no dav. Нужны пакеты gvfs и gvfs-backends");
  DriveView view = bench.service->drive().view();
  EXPECT_TRUE(view.url);
  EXPECT_FALSE(view.mounted);
}

void mount_then_quit(const fs::path& base) {
  DriveBench bench(true, true, {},
                   R"({"storages": [{"key": "s1", "server": "https://one.example"}]})", base);
  if (!run(bench.service->mount_disk())) std::exit(4);
  auto reply = run(handle_command(bench.service, Request{"quit"}));
  std::fprintf(stderr, "quit=%s\n", reply ? reply->dump().c_str() : "error");
  std::this_thread::sleep_for(std::chrono::seconds(20));
  std::exit(3);
}

TEST(ServiceDrive, QuitUnmountsThenEndsWithCodeZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The death test runs this body again in a child process: both find the
  // child's folder by the parent's process id.
  const bool in_child = !GTEST_FLAG_GET(internal_run_death_test).empty();
  const fs::path base = fs::temp_directory_path() /
                        ("bm-quit-" + std::to_string(in_child ? ::getppid() : ::getpid()));
  if (!in_child) fs::remove_all(base);
  fs::create_directories(base);
  EXPECT_EXIT(mount_then_quit(base), ::testing::ExitedWithCode(0), "quit=\\{\"ok\":true\\}\n$");
  // The child's folder stays behind (it ended without cleaning up): its gio
  // log shows the mount and then the unmount.
  std::vector<std::string> runs;
  for (const auto& entry : fs::directory_iterator(base)) {
    std::string log = read_file(entry.path() / "gio.log");
    if (!log.empty()) runs.push_back(log);
  }
  fs::remove_all(base);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NE(runs[0].find("\nmount -u dav://127.0.0.1:"), std::string::npos) << runs[0];
}

}  // namespace
}  // namespace bm::test
