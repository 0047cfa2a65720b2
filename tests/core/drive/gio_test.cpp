// Mounting and unmounting through a stand-in gio: every branch of the mount
// and the unmount, what gio is given on its standard input, the time limit,
// the GVFS link and the process-wide registries.

#include "drive/mount/gio.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "core/support/fake_gio.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "drive/mount/mount_registry.h"

namespace bm::drive {
namespace {

namespace fs = std::filesystem;
using test::FakeGio;
using test::FakeGioAnswers;
using test::run;
using test::TempDir;

// Each test mounts its own address, so the process-wide registries of one
// test never meet another's.
std::string url_for(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/Brimsel/"; }

// A desktop inside a temporary directory. The two environments share the runtime directory and
// differ in the mount table they point to: for no_gvfs that file does not exist.
struct Desk {
  TempDir dir;
  DesktopEnv no_gvfs;
  DesktopEnv gvfs;
  Desk() {
    fs::create_directories(dir.path() / "run" / "gvfs");
    // One line in the format of Linux mountinfo, naming run/gvfs as a mount point. This line, not
    // the folder, makes the difference, as the folder exists in both environments.
    test::write_file(dir.path() / "mountinfo",
                     "36 35 0:44 / " + (dir.path() / "run" / "gvfs").string() + " rw\n");
    no_gvfs = DesktopEnv{std::nullopt, (dir.path() / "run").string(), dir.path() / "none"};
    gvfs = DesktopEnv{std::nullopt, (dir.path() / "run").string(), dir.path() / "mountinfo"};
  }
  // Not created here: the link tests need the name free, and others put an ordinary folder there.
  fs::path point() const { return dir.path() / "Brimsel"; }
};

TEST(GioMount, CredentialsOnStandardInputAndNoGvfsGivesTheDavAddress) {
  Desk desk;
  FakeGio gio(desk.dir.path(), {});
  const std::string url = url_for(61001);
  auto got = run(gio_mount(gio.config(), url, "brimsel", "s3cret", desk.point(), desk.no_gvfs));
  ASSERT_TRUE(got) << got.error().display();
  // The http address becomes a dav one. Without GVFS there is no folder to open, so this address
  // is the answer.
  EXPECT_EQ(*got, "dav://127.0.0.1:61001/Brimsel/");
  // The user and the password appear in what gio read from its input and not among its arguments,
  // where other processes could see them.
  EXPECT_EQ(
      gio.runs(),
      (std::vector<std::string>{"mount dav://127.0.0.1:61001/Brimsel/ stdin=brimsel|s3cret|"}));
  // The registry is keyed by the http address given to gio_mount, not by the dav address it
  // returned.
  EXPECT_TRUE(drive_is_mounted_here(url));
  EXPECT_EQ(MountLinks::get(url), std::nullopt);
  // symlink_status does not follow links, so a dangling link would be noticed here as well.
  EXPECT_FALSE(fs::exists(fs::symlink_status(desk.point())));
}

TEST(GioMount, WithGvfsTheMountPointLinksToTheDriveFolder) {
  Desk desk;
  FakeGio gio(desk.dir.path(), {});
  const std::string url = url_for(61002);
  auto got = run(gio_mount(gio.config(), url, "brimsel", "pw", desk.point(), desk.gvfs));
  ASSERT_TRUE(got) << got.error().display();
  // With GVFS the answer is the link's path, not the dav address.
  EXPECT_EQ(*got, desk.point().string());
  // The folder name is made from the host, the port and the path, with the slash of the path
  // written as %2F.
  EXPECT_EQ(fs::read_symlink(desk.point()),
            desk.dir.path() / "run" / "gvfs" /
                "dav:host=127.0.0.1,port=61002,ssl=false,prefix=%2FBrimsel");
  EXPECT_EQ(MountLinks::get(url), desk.point());

  // Unmounting takes the link and both registry entries away.
  ASSERT_TRUE(run(gio_unmount(gio.config(), url)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(desk.point())));
  EXPECT_FALSE(drive_is_mounted_here(url));
  EXPECT_EQ(MountLinks::get(url), std::nullopt);
  // Unmounting hands gio no credentials.
  EXPECT_EQ(gio.runs().back(), "mount -u dav://127.0.0.1:61002/Brimsel/ stdin=|");
}

// gvfsd-fuse shows a new mount's folder a moment after gio mount returns: the
// mount is answered only once the link leads into it.
TEST(GioMount, TheAnswerWaitsForTheGvfsFolderToShow) {
  Desk desk;
  const std::string url = url_for(61003);
  const fs::path folder = desk.dir.path() / "run" / "gvfs" /
                          "dav:host=127.0.0.1,port=61003,ssl=false,prefix=%2FBrimsel";
  FakeGioAnswers answers;
  // The fake gio returns at once while a background shell makes the folder 0.4 s later. That shell
  // is cut off from the standard streams, so it does not hold gio's pipes open and delay the end
  // of the output.
  answers.mount =
      "(sleep 0.4; mkdir '" + folder.string() + "') </dev/null >/dev/null 2>&1 & exit 0";
  FakeGio gio(desk.dir.path(), answers);
  GioConfig config = gio.config();
  // An upper limit, far above the 0.4 s the folder needs, so a slow machine does not fail the
  // test.
  config.folder_wait = std::chrono::seconds(10);
  auto got = run(gio_mount(config, url, "u", "p", desk.point(), desk.gvfs));
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(fs::read_symlink(desk.point()), folder);
  // is_directory follows the link, so it holds only if the folder was there when the mount was
  // answered.
  EXPECT_TRUE(fs::is_directory(desk.point()));
  ASSERT_TRUE(run(gio_unmount(config, url)));
}

TEST(GioMount, Failures) {
  // The answers are, in order, for mount, info and unmount. After a non-zero exit info decides: if
  // the drive answers, it counts as mounted. In the hang row info would succeed too, yet the mount
  // fails, so a timeout is not saved by that question.
  struct Row {
    const char* name;
    FakeGioAnswers answers;
    bool mounted;  // counts as mounted
    std::string error;
  } rows[] = {
      {"non-zero exit, drive reachable", {"echo oops >&2; exit 2", "exit 0", "exit 0"}, true, ""},
      {"non-zero exit, drive not reachable",
       {"echo '  no backend  ' >&2; exit 2", "exit 1", "exit 0"},
       false,
       "gio mount: no backend. Нужны пакеты gvfs и gvfs-backends"},
      {"hang", {"exec sleep 20", "exit 0", "exit 0"}, false, "gio mount не ответил за 30 секунд"},
  };
  // Raised for each row, so a row's registry entry cannot make the next row look mounted.
  int port = 61010;
  for (const auto& r : rows) {
    Desk desk;
    FakeGio gio(desk.dir.path(), r.answers);
    const std::string url = url_for(++port);
    auto started = std::chrono::steady_clock::now();
    auto got = run(gio_mount(gio.config(std::chrono::milliseconds(500)), url, "brimsel", "pw",
                             desk.point(), desk.no_gvfs));
    // The hanging gio would sleep 20 s; staying under 5 s shows that the limit of 500 ms was
    // applied.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << r.name;
    EXPECT_EQ(bool(got), r.mounted) << r.name;
    if (!got) {
      // The error carries gio's own text with the blanks around it trimmed.
      EXPECT_EQ(got.error().display(), r.error) << r.name;
    }
    EXPECT_EQ(drive_is_mounted_here(url), r.mounted) << r.name;
  }
}

TEST(GioMount, AHangingGioIsKilledAndReaped) {
  Desk desk;
  const fs::path pid_file = desk.dir.path() / "pid";
  // exec replaces the shell and keeps its process id, so the number in the file is that of the
  // process left sleeping.
  FakeGio gio(desk.dir.path(), {"echo $$ > '" + pid_file.string() + "'; exec sleep 20"});
  auto got = run(gio_mount(gio.config(std::chrono::milliseconds(300)), url_for(61020), "u", "p",
                           desk.point(), desk.no_gvfs));
  ASSERT_FALSE(got);
  int pid = std::stoi(test::read_file(pid_file));
  // Killed and reaped: no such process is left, not even a zombie.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(GioMount, NoGioAndARefusedLink) {
  Desk desk;
  GioConfig missing;
  // A path inside the test's own directory, so a gio installed on the machine cannot be found
  // instead.
  missing.program = (desk.dir.path() / "no-gio").string();
  auto got = run(gio_mount(missing, url_for(61030), "u", "p", desk.point(), desk.no_gvfs));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().display(),
            "для диска нужен gio и gvfs-backends (No such file or directory). Папки синхронизации "
            "работают и без диска");
  EXPECT_FALSE(drive_is_mounted_here(url_for(61030)));

  // An ordinary folder at the mount point refuses the link; the drive itself
  // is mounted and stays recorded.
  FakeGio gio(desk.dir.path(), {});
  // The user's folder must not be replaced by the link, so the mount reports an error here
  // although gio itself succeeded.
  fs::create_directory(desk.point());
  auto refused = run(gio_mount(gio.config(), url_for(61031), "u", "p", desk.point(), desk.gvfs));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            desk.point().string() + " уже существует и это не ссылка Brimsel");
  EXPECT_TRUE(drive_is_mounted_here(url_for(61031)));
  // No link was made, so none is recorded, and a later unmount has no reason to touch the folder.
  EXPECT_EQ(MountLinks::get(url_for(61031)), std::nullopt);

  auto https =
      run(gio_mount(gio.config(), "https://127.0.0.1:1/", "u", "p", desk.point(), desk.no_gvfs));
  ASSERT_FALSE(https);
  EXPECT_EQ(https.error().display(), "неожиданный адрес диска: https://127.0.0.1:1/");
}

TEST(GioUnmount, Outcomes) {
  // No error means that the unmount succeeded. A failed gio is followed by info: if the drive no
  // longer answers, the goal is reached and the failure is dropped; if it does, gio's text is
  // returned. A hang is judged the same way, unlike in the mount.
  struct Row {
    const char* name;
    FakeGioAnswers answers;
    std::optional<std::string> error;
  } rows[] = {
      {"clean exit", {"exit 0", "exit 0", "exit 0"}, std::nullopt},
      {"failed, drive gone", {"exit 0", "exit 1", "echo busy >&2; exit 1"}, std::nullopt},
      {"failed, drive still answers",
       {"exit 0", "exit 0", "echo ' busy ' >&2; exit 1"},
       "gio mount -u: busy"},
      {"hang, drive gone", {"exit 0", "exit 1", "exec sleep 20"}, std::nullopt},
  };
  int port = 61040;
  for (const auto& r : rows) {
    Desk desk;
    FakeGio gio(desk.dir.path(), r.answers);
    const std::string url = url_for(++port);
    ASSERT_TRUE(run(gio_mount(gio.config(), url, "u", "p", desk.point(), desk.gvfs))) << r.name;
    // The short limit is given to the unmount, where the last row hangs.
    auto got = run(gio_unmount(gio.config(std::chrono::milliseconds(500)), url));
    // Turns success into an empty optional, so one comparison covers both outcomes.
    EXPECT_EQ(got ? std::nullopt : std::optional<std::string>(got.error().display()), r.error)
        << r.name;
    // The registries are cleaned whatever gio answered.
    EXPECT_FALSE(drive_is_mounted_here(url)) << r.name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(desk.point()))) << r.name;
  }
}

TEST(GioUnmount, LeavesAFolderAtTheMountPointAndAMissingGio) {
  Desk desk;
  FakeGio gio(desk.dir.path(), {});
  const std::string url = url_for(61050);
  ASSERT_TRUE(run(gio_mount(gio.config(), url, "u", "p", desk.point(), desk.no_gvfs)));
  // Set by hand, because a mount without GVFS records no link.
  MountLinks::set(url, desk.point());  // recorded, but an ordinary folder now
  fs::create_directory(desk.point());
  ASSERT_TRUE(run(gio_unmount(gio.config(), url)));
  // The recorded path is removed only when it is a link, so a folder that took its place survives.
  EXPECT_TRUE(fs::is_directory(desk.point()));

  // A missing gio: nothing can be taken down for an address this process did
  // not mount; for one it did the failure stands and the registry stays.
  GioConfig missing;
  missing.program = (desk.dir.path() / "no-gio").string();
  // Succeeds although gio cannot run, since this process has no record of that address.
  EXPECT_TRUE(run(gio_unmount(missing, url_for(61051))));
  ASSERT_TRUE(run(gio_mount(gio.config(), url_for(61052), "u", "p", desk.point(), desk.no_gvfs)));
  auto got = run(gio_unmount(missing, url_for(61052)));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().display(), "gio: No such file or directory");
  // Unlike after a gio that ran and failed, the entry stays: the drive is still mounted, and a
  // later unmount has to find it.
  EXPECT_TRUE(drive_is_mounted_here(url_for(61052)));
  // The registry outlives the test, so the entry left on purpose is removed by hand.
  MountedDrives::remove(url_for(61052));
}

TEST(ProbeDrive, ExitStatusAndLimit) {
  TempDir dir;
  FakeGio ok(dir.path(), {"exit 0", "exit 0", "exit 0"});
  EXPECT_TRUE(run(probe_drive(ok.config(), "dav://127.0.0.1:1/")));
  // The probe is a gio info on the address with nothing on its input; exit status 0 means that the
  // drive answers.
  EXPECT_EQ(ok.runs(), (std::vector<std::string>{"info dav://127.0.0.1:1/ stdin=|"}));
  TempDir dir2;
  FakeGio hangs(dir2.path(), {"exit 0", "exec sleep 20", "exit 0"});
  // A probe that runs into its limit counts as no answer, so a stuck gio cannot pass for a live
  // drive.
  EXPECT_FALSE(run(probe_drive(hangs.config(std::chrono::milliseconds(300)), "dav://x/")));
  GioConfig missing;
  missing.program = (dir.path() / "no-gio").string();
  // A program that cannot be started gives a plain false as well, not an error.
  EXPECT_FALSE(run(probe_drive(missing, "dav://x/")));
}

}  // namespace
}  // namespace bm::drive
