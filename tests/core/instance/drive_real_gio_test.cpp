// The drive mounted by the real gio and gvfs: the test binary runs itself
// again under dbus-run-session with a fresh 0700 runtime folder and home, and
// that inner run mounts a Service's drive over the devserver, finds the GVFS
// folder through the mount table, follows the link at the mount point, asks
// gio about the drive and unmounts it. Where the machine lacks D-Bus, gvfs or
// FUSE the test skips and says which.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <sstream>
#include <thread>

#include "core/support/child_process.h"
#include "core/support/client_fixture.h"
#include "core/support/files.h"
#include "core/support/live_client.h"
#include "core/support/run.h"
#include "core/support/service_hooks.h"
#include "core/support/temp_dir.h"
#include "crypto/checksum.h"
#include "diagnostics/doctor_check.h"
#include "drive/mount/mount_paths.h"
#include "drive/mount/mount_registry.h"
#include "instance/storage_entry.h"
#include "loops/self_check.h"

namespace bm::test {
namespace {

namespace fs = std::filesystem;

// Printed by the inner run when the machine cannot mount at all.
constexpr const char* kSkipMark = "REAL-GIO-SKIP: ";

bool program_exists(const std::string& name) {
  return command_output("command -v " + name + " >/dev/null 2>&1 && echo yes").out == "yes\n";
}

// The inner run (only started by RealGio.MountsFindsAndUnmounts).
TEST(RealGioInner, DISABLED_MountsInThisSession) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  ASSERT_NE(runtime, nullptr);
  LiveClient server;
  ASSERT_TRUE(server.ok()) << server.error();

  TempDir data;
  const std::string volume = "Work Drive";  // a blank in the volume name
  write_file(data.path() / "settings.json",
             nlohmann::json{{"storages", {{{"key", "s1"}, {"server", server.server().http_url()}}}},
                            {"volume_name", volume},
                            // Far less than the larger files written below.
                            {"cache_limit_mb", 4}}
                 .dump());
  Service::Params p = params(data.path(), std::make_shared<MemorySecretStore>(), true);
  p.mount_allowed = true;  // test code only: processes of the C interface never mount
  auto opened = open(std::move(p));
  ASSERT_TRUE(opened) << opened.error().display();
  std::shared_ptr<Service> service = *opened;
  keep_until_exit(service);
  auto tokens = run(server.client().tokens());
  ASSERT_TRUE(tokens);
  run(run(service->storages().find("s1"))->client->load_tokens(*tokens));

  Status mounted = run(service->mount_disk());
  if (!mounted) {
    std::printf("%sthe real gio could not mount here: %s\n", kSkipMark,
                mounted.error().display().c_str());
    std::fflush(stdout);
    GTEST_SKIP();
  }
  DriveView view = service->drive().view();
  ASSERT_TRUE(view.url);
  ASSERT_TRUE(view.mounted);
  drive::DesktopEnv env = drive::DesktopEnv::current();
  if (!drive::gvfs_mounted(env)) {
    std::printf("%sgio mounted the drive but no gvfs FUSE folder is mounted under %s/gvfs\n",
                kSkipMark, runtime);
    std::fflush(stdout);
    (void)run(service->drive().unmount());
    GTEST_SKIP();
  }
  const fs::path folder = *drive::gvfs_dav_folder(*view.url, env);
  EXPECT_EQ(view.mount_folder, folder.string());
  EXPECT_NE(folder.filename().string().find(",prefix=%2FWork%20Drive"), std::string::npos)
      << folder;
  EXPECT_TRUE(fs::is_directory(folder)) << folder;

  const fs::path point = drive::mount_point(run(service->settings_copy()), env).value();
  EXPECT_TRUE(drive::is_drive_link(point));
  EXPECT_EQ(fs::read_symlink(point), folder);
  // The storage's folder shows through the link, and its files below it.
  EXPECT_TRUE(fs::is_directory(point / "Мои файлы")) << point;

  // A folder copied onto the mount with its times kept: every byte reaches
  // the server. gvfs 1.50's WebDAV backend has no way to set a time (it
  // never sends the request), so cp's only complaints may be about times.
  TempDir local;
  const fs::path kept = local.path() / "kept";
  fs::create_directories(kept / "inner");
  write_file(kept / "a.txt", "first file\n");
  write_file(kept / "inner" / "b.bin", std::string(100000, 'b'));
  CommandOutput cp = command_output("cp -rp '" + kept.string() + "' '" +
                                    (point / "Мои файлы").string() + "/' 2>&1");
  std::istringstream said(cp.out);
  for (std::string line; std::getline(said, line);) {
    EXPECT_NE(line.find("preserving times"), std::string::npos) << line;
  }
  std::printf("CP-P exit %d, %zu complaint bytes\n", cp.status, cp.out.size());
  auto b_sum = crypto::sha256_file_blocking(kept / "inner" / "b.bin");
  ASSERT_TRUE(b_sum);
  // gvfs answers close() before the drive answers the write: the server
  // gets the files a moment later.
  std::map<std::string, std::pair<std::string, std::string>> on_server;  // text, sha256
  for (int i = 0; i < 100; ++i) {
    on_server.clear();
    const nlohmann::json all = server.control("GET", "/nodes");
    for (const auto& n : all["nodes"]) {
      if (n["type"] != "file") continue;
      on_server[n["path"].get<std::string>()] = {n.value("text", ""), n.value("sha256", "")};
    }
    if (on_server.count("/kept/a.txt") && on_server.count("/kept/inner/b.bin")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(on_server["/kept/a.txt"].first, "first file\n");
  EXPECT_EQ(on_server["/kept/inner/b.bin"].second, *b_sum);
  EXPECT_EQ(read_file(point / "Мои файлы" / "kept" / "a.txt"), "first file\n");
  // A file just written opens at once, while its upload may still run.
  // gvfsd-fuse sends the write when the kernel releases the file, which
  // close() does not wait for: a lookup right after it can reach the drive
  // before the write does and find no file yet. Only that answer is tried
  // again; a file found must hold what was written.
  const fs::path folder_here = point / "Мои файлы";
  int found_first = 0;
  for (int i = 0; i < 5; ++i) {
    const std::string name = "now" + std::to_string(i) + ".txt";
    CommandOutput written =
        command_output("cd '" + folder_here.string() + "' && printf abc > " + name + " 2>&1");
    ASSERT_EQ(written.status, 0) << written.out;
    CommandOutput at_once;
    for (int attempt = 0; attempt < 40; ++attempt) {
      at_once = command_output("cat '" + (folder_here / name).string() + "' 2>&1");
      if (at_once.out.find("No such file") == std::string::npos) {
        if (attempt == 0) ++found_first;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(at_once.out, "abc") << name;
  }
  std::printf("written files found at the first look: %d of 5\n", found_first);

  // Files past what the content cache keeps are written whole, list at
  // once, and read back right after the copy as they were written.
  for (const char* size : {"100K", "10M", "100M"}) {
    const std::string name = std::string("large-") + size + ".bin";
    const fs::path here = local.path() / name;
    ASSERT_EQ(
        command_output("head -c " + std::string(size) + " /dev/urandom > '" + here.string() + "'")
            .status,
        0);
    auto sum = crypto::sha256_file_blocking(here);
    ASSERT_TRUE(sum);
    const fs::path there = folder_here / name;
    CommandOutput copied =
        command_output("cp '" + here.string() + "' '" + there.string() + "' 2>&1");
    EXPECT_EQ(copied.status, 0) << name << ": " << copied.out;
    CommandOutput back;
    int looks = 0;
    for (; looks < 40; ++looks) {
      back = command_output("cmp '" + here.string() + "' '" + there.string() + "' 2>&1");
      if (back.out.find("No such file") == std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::printf("%s read back after %d missing looks\n", name.c_str(), looks);
    EXPECT_EQ(back.status, 0) << name << ": " << back.out;
    EXPECT_NE(command_output("ls '" + folder_here.string() + "'").out.find(name), std::string::npos)
        << name;
    std::string on_server_sum;
    for (int i = 0; i < 300 && on_server_sum != *sum; ++i) {
      const nlohmann::json all = server.control("GET", "/nodes");
      for (const auto& n : all["nodes"]) {
        if (n["path"] == "/" + name && !n.value("trashed", false)) {
          on_server_sum = n.value("sha256", "");
        }
      }
      if (on_server_sum != *sum) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(on_server_sum, *sum) << name;
  }

  // A name written decomposed (as some systems spell it) is written, and
  // read back under that spelling; the server keeps it composed.
  const std::string decomposed = "e\xCC\x81te\xCC\x81.txt";
  CommandOutput nfd_write = command_output("cd '" + folder_here.string() +
                                           "' && printf summer > '" + decomposed + "' 2>&1");
  EXPECT_EQ(nfd_write.status, 0) << nfd_write.out;
  std::string nfd_text;
  for (int i = 0; i < 40 && nfd_text != "summer"; ++i) {
    nfd_text = command_output("cat '" + (folder_here / decomposed).string() + "' 2>&1").out;
    if (nfd_text != "summer") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(nfd_text, "summer");
  bool nfd_on_server = false;
  for (int i = 0; i < 100 && !nfd_on_server; ++i) {
    const nlohmann::json all = server.control("GET", "/nodes");
    for (const auto& n : all["nodes"]) {
      nfd_on_server = nfd_on_server ||
                      (n["path"] == "/\xC3\xA9t\xC3\xA9.txt" && n.value("text", "") == "summer");
    }
    if (!nfd_on_server) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(nfd_on_server);

  const std::string dav = drive::dav_uri(*view.url).value();
  CommandOutput info = command_output("gio info '" + dav + "' </dev/null");
  EXPECT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find("display name:"), std::string::npos) << info.out;

  ASSERT_TRUE(run(service->drive().unmount()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(point)));
  EXPECT_FALSE(service->drive().view().mounted);
  EXPECT_FALSE(drive::drive_is_mounted_here(*view.url));
  EXPECT_NE(command_output("gio info '" + dav + "' </dev/null 2>/dev/null").status, 0);
  std::printf("REAL-GIO-DONE\n");
  std::fflush(stdout);
}

// The inner run of RealGio.TheSelfCheckFindsTheDriveThisProcessMounted.
TEST(RealGioInner, DISABLED_SelfCheckOfTheMountedDrive) {
  LiveClient server;
  ASSERT_TRUE(server.ok()) << server.error();
  TempDir data;
  write_file(data.path() / "settings.json",
             nlohmann::json{{"storages", {{{"key", "s1"}, {"server", server.server().http_url()}}}}}
                 .dump());
  Service::Params p = params(data.path(), std::make_shared<MemorySecretStore>(), true);
  p.mount_allowed = true;  // test code only: processes of the C interface never mount
  auto opened = open(std::move(p));
  ASSERT_TRUE(opened) << opened.error().display();
  std::shared_ptr<Service> service = *opened;
  keep_until_exit(service);
  auto tokens = run(server.client().tokens());
  ASSERT_TRUE(tokens);
  run(run(service->storages().find("s1"))->client->load_tokens(*tokens));

  auto mount_record = [&service]() -> std::string {
    auto report = run(loops::doctor(service, false));
    if (!report) return "doctor failed: " + report.error().display();
    for (const auto& check : report->checks) {
      if (check.id == "mount") {
        return std::string(diagnostics::check_status_text(check.status)) + " " +
               check.message.value_or("");
      }
    }
    return "no mount record";
  };
  Status mounted = run(service->mount_disk());
  if (!mounted) {
    std::printf("%sthe real gio could not mount here: %s\n", kSkipMark,
                mounted.error().display().c_str());
    std::fflush(stdout);
    GTEST_SKIP();
  }
  ASSERT_TRUE(service->drive().view().mounted);
  EXPECT_EQ(mount_record(), "ok Диск смонтирован и отвечает");

  // Unmounted by this process, with the drive still expected: a fault.
  ASSERT_TRUE(run(service->drive().unmount()));
  EXPECT_EQ(mount_record(), "fail Диск не смонтирован: перемонтируйте в меню приложения");
  std::printf("REAL-GIO-DONE\n");
  std::fflush(stdout);
}

// Runs one inner test under dbus-run-session with a fresh 0700 runtime
// folder and home; skips where the machine cannot mount.
void run_in_session(const std::string& inner) {
  for (const char* program : {"dbus-run-session", "gio"}) {
    if (!program_exists(program)) GTEST_SKIP() << program << " is not installed";
  }
  if (!fs::exists("/usr/libexec/gvfsd-dav") || !fs::exists("/usr/libexec/gvfsd-fuse")) {
    GTEST_SKIP() << "gvfs with its WebDAV backend and FUSE folder is not installed";
  }
  if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse here";
  TempDir root;
  const fs::path runtime = root.path() / "run";
  const fs::path home = root.path() / "home";
  fs::create_directories(runtime);
  fs::create_directories(home);
  ::chmod(runtime.c_str(), 0700);

  // Under dbus-run-session /proc/self/exe would name that program: the
  // binary's own path goes in its place.
  std::vector<std::string> argv = {"dbus-run-session", "--"};
  for (std::string& a : Child::this_test(inner, {"--gtest_also_run_disabled_tests"})) {
    argv.push_back(a == "/proc/self/exe" ? fs::read_symlink("/proc/self/exe").string()
                                         : std::move(a));
  }
  std::string output;
  int status = -1;
  {
    Child child(argv, {{"XDG_RUNTIME_DIR", runtime.string()}, {"HOME", home.string()}});
    for (std::string line = child.read_line(std::chrono::seconds(90)); !line.empty();
         line = child.read_line(std::chrono::seconds(90))) {
      output += line + "\n";
    }
    status = child.wait();
  }
  // gvfsd-fuse may still hold its folder for a moment after the session ends.
  command_output("fusermount3 -u -z '" + (runtime / "gvfs").string() + "' 2>/dev/null");
  size_t skip = output.find(kSkipMark);
  if (skip != std::string::npos) {
    GTEST_SKIP() << output.substr(skip, output.find('\n', skip) - skip);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("REAL-GIO-DONE"), std::string::npos) << output;
}

TEST(RealGio, MountsFindsAndUnmounts) {
  run_in_session("RealGioInner.DISABLED_MountsInThisSession");
}

TEST(RealGio, TheSelfCheckFindsTheDriveThisProcessMounted) {
  run_in_session("RealGioInner.DISABLED_SelfCheckOfTheMountedDrive");
}

}  // namespace
}  // namespace bm::test
