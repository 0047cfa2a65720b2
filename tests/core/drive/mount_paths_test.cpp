// The drive's names and mount paths as tables: volume labels, the drive
// title, the mount point, the dav address, the GVFS folder and mount table,
// local paths below a folder, and the mount-point link.

#include "drive/mount/mount_paths.h"

#include <gtest/gtest.h>

#include "core/support/files.h"
#include "core/support/temp_dir.h"
#include "drive/mount/mount_registry.h"
#include "drive/mount/volume_label.h"

namespace bm::drive {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;
using Parts = std::vector<std::string>;

// Unsuitable characters turn into spaces, runs of spaces shrink to one and the ends are trimmed,
// so a text of brackets or slashes alone ends up empty and yields no label. Some literals are
// split in two because a hex escape takes in every hex digit that follows: "\x7Fb" would be read
// as one escape, not as a control character and a "b".
TEST(VolumeLabel, SanitizeTable) {
  struct Row {
    std::string text;
    std::optional<std::string> want;
  } rows[] = {
      {"a:b/c\td", "a b c d"},
      {"  Отдел  продаж  ", "Отдел продаж"},
      {"{}[]", std::nullopt},
      {"////", std::nullopt},
      {"", std::nullopt},
      {"x\"y$z\\w", "x y z w"},
      {"a\x7F"
       "b",
       "a b"},
      {"a\xC2\x85"
       "b",
       "a b"},  // U+0085, a C1 control
      {"a\xC2\xA0"
       "b",
       "a b"},                       // U+00A0, white space
      {"x\xFFy", "x\xEF\xBF\xBDy"},  // invalid UTF-8 becomes U+FFFD
      {std::string(50, 'x'), std::string(40, 'x')},
      {std::string(39, 'x') + " y", std::string(39, 'x')},  // cut at 40, then trimmed
      {std::string(45, 'x'), std::string(40, 'x')},
      {"Ж" + std::string(44, 'x'), "Ж" + std::string(39, 'x')},  // characters, not bytes
  };
  for (const auto& r : rows) EXPECT_EQ(sanitize_volume_label(r.text), r.want) << r.text;
}

// Each title is judged after sanitizing: "///" has nothing left, so it counts as absent and the
// longer title is used. When both come out empty there is no name, and the caller has to supply
// its own.
TEST(VolumeLabel, DisplayNameFallsFromShortTitleToTitle) {
  api::Branding both{"Компания", "Ком", std::nullopt, std::nullopt};
  EXPECT_EQ(storage_display_name(both), "Ком");
  api::Branding slashes{"Компания", "///", std::nullopt, std::nullopt};
  EXPECT_EQ(storage_display_name(slashes), "Компания");
  api::Branding none{"{}", "[]", std::nullopt, std::nullopt};
  EXPECT_EQ(storage_display_name(none), std::nullopt);
  EXPECT_EQ(storage_display_name(api::Branding{}), std::nullopt);
}

// mount_point stays unset here, so the mount point is derived from the volume name and instance
// unless a test sets it afterwards.
Settings settings_with(std::string volume, std::string instance,
                       std::vector<StorageConfig> storages) {
  Settings s;
  s.volume_name = std::move(volume);
  s.instance = std::move(instance);
  s.storages = std::move(storages);
  return s;
}

// Leaving out the branding makes a title depend on the server address.
StorageConfig storage(std::string server, std::optional<api::Branding> branding = std::nullopt) {
  StorageConfig c;
  c.key = "k";
  c.server = std::move(server);
  c.branding = std::move(branding);
  return c;
}

TEST(DiskTitle, RulesInOrder) {
  api::Branding short_junk{"Рога и копыта", "{}", std::nullopt, std::nullopt};
  api::Branding all_junk{"//", "::", std::nullopt, std::nullopt};
  struct Row {
    Settings settings;
    std::string want;
  } rows[] = {
      {settings_with("brimsel", "s2", {storage("https://a.example")}), "brimsel"},
      {settings_with("Мой: диск", "default", {}), "Мой: диск"},  // unchanged, not made safe
      {settings_with("Brimsel", "s2", {}), "Brimsel"},
      {settings_with("Brimsel", "s2", {storage("https://a.example", short_junk)}), "Рога и копыта"},
      {settings_with("Brimsel", "default", {storage("https://a.example", all_junk)}), "Brimsel"},
      {settings_with("Brimsel", "", {storage("https://a.example")}), "Brimsel"},
      {settings_with("Brimsel", "s2", {storage("https://a.example:8443/x", all_junk)}),
       "Brimsel a.example"},
      {settings_with("Brimsel", "s3", {storage("not a url")}), "Brimsel not a url"},
      {settings_with("Brimsel", "s3", {storage("a:b")}), "Brimsel a b"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(disk_title(r.settings), r.want)
        << r.settings.volume_name << " " << r.settings.instance;
  }
}

// An explicit mount_point needs no home directory and is taken as it is. Otherwise the folder is
// the volume name below home, with "-" and the instance added unless that is empty or "default",
// so two instances don't share a folder. An absolute volume name replaces home, just as the path
// operator / drops its left side before an absolute right side.
TEST(MountPoint, FromSettingsAndHome) {
  DesktopEnv home{"/home/u", std::nullopt};
  DesktopEnv no_home{};
  Settings chosen = settings_with("Brimsel", "s2", {});
  chosen.mount_point = "/mnt/drive";
  struct Row {
    Settings settings;
    DesktopEnv env;
    std::optional<std::string> want;  // none: "нет домашнего каталога"
  } rows[] = {
      {settings_with("Brimsel", "default", {}), home, "/home/u/Brimsel"},
      {settings_with("Brimsel", "", {}), home, "/home/u/Brimsel"},
      {settings_with("Brimsel", "s2", {}), home, "/home/u/Brimsel-s2"},
      {settings_with("Мой диск", "s2", {}), home, "/home/u/Мой диск-s2"},
      {settings_with("/abs", "default", {}), home, "/abs"},
      {chosen, no_home, "/mnt/drive"},
      {settings_with("Brimsel", "default", {}), no_home, std::nullopt},
  };
  for (const auto& r : rows) {
    auto got = mount_point(r.settings, r.env);
    if (r.want) {
      ASSERT_TRUE(got) << got.error().display();
      EXPECT_EQ(got->string(), *r.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().display(), "нет домашнего каталога");
    }
  }
}

TEST(DavUri, OnlyLowerCaseHttp) {
  struct Row {
    std::string url;
    std::optional<std::string> want;
  } rows[] = {
      {"http://127.0.0.1:4000/Brimsel/", "dav://127.0.0.1:4000/Brimsel/"},
      {"http://", "dav://"},
      {"HTTP://127.0.0.1:4000/", std::nullopt},
      {"https://127.0.0.1:4000/", std::nullopt},
      {"http:/", std::nullopt},
  };
  for (const auto& r : rows) {
    auto got = dav_uri(r.url);
    if (r.want) {
      EXPECT_EQ(got.value(), *r.want);
    } else {
      ASSERT_FALSE(got) << r.url;
      EXPECT_EQ(got.error().display(), "неожиданный адрес диска: " + r.url);
    }
  }
}

// The name has to match the folder GVFS makes for the same address, character for character. Port
// 80 is filled in when the address has none. Trailing slashes are dropped, and a path of nothing
// but slashes leaves out the prefix part. In the prefix a slash becomes %2F, while an existing %20
// stays %20 and isn't encoded a second time.
TEST(GvfsDavFolder, NameFromTheAddress) {
  DesktopEnv env{std::nullopt, "/run/user/7"};
  struct Row {
    std::string url;
    std::optional<std::string> want;
  } rows[] = {
      {"http://127.0.0.1:4000/Brimsel/",
       "/run/user/7/gvfs/dav:host=127.0.0.1,port=4000,ssl=false,prefix=%2FBrimsel"},
      {"http://127.0.0.1:4000/", "/run/user/7/gvfs/dav:host=127.0.0.1,port=4000,ssl=false"},
      {"http://127.0.0.1:4000//", "/run/user/7/gvfs/dav:host=127.0.0.1,port=4000,ssl=false"},
      {"http://127.0.0.1:4000/a/b/",
       "/run/user/7/gvfs/dav:host=127.0.0.1,port=4000,ssl=false,prefix=%2Fa%2Fb"},
      {"http://127.0.0.1:4000/My%20Drive/",
       "/run/user/7/gvfs/dav:host=127.0.0.1,port=4000,ssl=false,prefix=%2FMy%20Drive"},
      {"http://localhost/x", "/run/user/7/gvfs/dav:host=localhost,port=80,ssl=false,prefix=%2Fx"},
      {"dav:/x", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& r : rows) {
    auto got = gvfs_dav_folder(r.url, env);
    EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, r.want) << r.url;
  }
  // The runtime directory must be set and absolute; a relative "run/user" gives no folder.
  EXPECT_EQ(gvfs_dav_folder("http://127.0.0.1:4000/", DesktopEnv{}), std::nullopt);
  EXPECT_EQ(gvfs_dav_folder("http://127.0.0.1:4000/", DesktopEnv{std::nullopt, "run/user"}),
            std::nullopt);
}

// The fifth field must equal the runtime directory plus "/gvfs" as a whole, so a mount deeper down
// such as /gvfs/x doesn't count. A line with too few fields is passed over and reading goes on
// with the next. The last row guards the empty runtime directory: joined with "gvfs" it would
// equal the relative field "gvfs", yet the answer must be false.
TEST(GvfsMounted, ReadsTheFifthFieldOfTheMountTable) {
  TempDir dir;
  const fs::path table = dir.path() / "mountinfo";
  struct Row {
    std::string lines;
    std::optional<std::string> runtime;
    bool want;
  } rows[] = {
      {"36 35 0:44 / /run/user/7/gvfs rw,nosuid - fuse.gvfsd-fuse gvfsd-fuse rw\n", "/run/user/7",
       true},
      {"36 35 0:44 / /run/user/8/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n", "/run/user/7", false},
      {"36 35 0:44 /run/user/7/gvfs\n", "/run/user/7", false},  // only four fields
      {"1 2 3 4\n36 35 0:44 / /run/user/7/gvfs\n", "/run/user/7", true},
      {"36 35 0:44 / /run/user/7/gvfs/x rw\n", "/run/user/7", false},
      {"36 35 0:44 / /run/user/7/gvfs rw\n", std::nullopt, false},
      {"36 35 0:44 / gvfs rw\n", "", false},
  };
  for (const auto& r : rows) {
    // Each row needs a table of its own: the matching line of the first row, if left in place,
    // would turn the later false rows true.
    write_file(table, r.lines);
    EXPECT_EQ(gvfs_mounted(DesktopEnv{std::nullopt, r.runtime, table}), r.want) << r.lines;
  }
  // A table that can't be opened means not mounted, not an error.
  EXPECT_FALSE(gvfs_mounted(DesktopEnv{std::nullopt, "/run/user/7", dir.path() / "missing"}));
}

// Both sides are resolved before they are compared, so links, "." and ".." don't hide that a path
// is below the base. The comparison goes by component: "sync-x" begins with the text "sync" but is
// outside. The base itself gives an empty list, which callers must keep apart from no value, the
// answer for a path outside.
TEST(RelativeToDrive, ResolvedBothSides) {
  TempDir dir;
  const fs::path base = dir.path() / "sync";
  fs::create_directories(base / "docs");
  write_file(base / "docs" / "a.txt", "a");
  fs::create_directory_symlink(base, dir.path() / "via-link");
  fs::create_directories(dir.path() / "other");
  struct Row {
    fs::path path;
    std::optional<Parts> want;
  } rows[] = {
      {base, Parts{}},
      {base / "docs" / "a.txt", Parts{"docs", "a.txt"}},
      {base / "docs" / "new" / "b.txt", Parts{"docs", "new", "b.txt"}},  // not on disk
      {dir.path() / "via-link" / "docs", Parts{"docs"}},
      {base / "docs" / ".." / "docs", Parts{"docs"}},
      {base / "." / "docs", Parts{"docs"}},
      {base / "missing" / ".." / "x", std::nullopt},  // ".." below a missing head stays
      {dir.path() / "other", std::nullopt},
      {dir.path() / "sync-x", std::nullopt},
      {dir.path(), std::nullopt},
      {base / "x\xFF", Parts{"x\xEF\xBF\xBD"}},
  };
  for (const auto& r : rows) EXPECT_EQ(relative_to_drive(base, r.path), r.want) << r.path;
  // Here the base is the link and the path is the real folder, the reverse of the row above that
  // goes through via-link.
  EXPECT_EQ(relative_to_drive(dir.path() / "via-link", base / "docs"), Parts{"docs"});
}

// Both errors are of the Api kind with status 404, so the code is what tells them apart.
TEST(LookupErrors, CodesAndTexts) {
  CoreError disk = not_on_disk_error("/x/y");
  ASSERT_EQ(disk.kind(), CoreError::Kind::Api);
  EXPECT_EQ(disk.detail().code, "not_on_disk");
  EXPECT_EQ(disk.http_status(), 404);
  EXPECT_EQ(disk.user_message(), "/x/y не на диске Brimsel и не в папке синхронизации");
  CoreError server = not_on_server_error("a.txt");
  EXPECT_EQ(server.detail().code, "not_on_server");
  EXPECT_EQ(server.http_status(), 404);
  EXPECT_EQ(server.user_message(), "«a.txt» нет на сервере: файл ещё не загружен или переименован");
}

// is_drive_link decides what may be overwritten: a link into a GVFS dav folder is ours, while a
// link elsewhere or a real folder must survive a mount attempt.
TEST(MountLink, OnlyOurLinksAreReplaced) {
  TempDir dir;
  const fs::path gvfs = dir.path() / "gvfs" / "dav:host=127.0.0.1,port=1,ssl=false";
  fs::create_directories(gvfs);
  const fs::path point = dir.path() / "Brimsel";

  ASSERT_TRUE(link_mount_point(point, gvfs));
  EXPECT_EQ(fs::read_symlink(point), gvfs);
  EXPECT_TRUE(is_drive_link(point));
  // Our own link is replaced.
  const fs::path gvfs2 = dir.path() / "gvfs" / "dav:host=127.0.0.1,port=2,ssl=false";
  // gvfs2 is not created on disk, so linking works without an existing target, and the old link
  // gives way although it points to another port.
  ASSERT_TRUE(link_mount_point(point, gvfs2));
  EXPECT_EQ(fs::read_symlink(point), gvfs2);

  // A foreign link and a folder are refused with the same text.
  const std::string refused = point.string() + " уже существует и это не ссылка Brimsel";
  // A link somewhere else is the user's: it stays.
  fs::remove(point);
  // The link itself was removed just before, not the folder it pointed to, so gvfs is still there
  // for the calls below.
  fs::create_directory_symlink(dir.path(), point);
  auto other = link_mount_point(point, gvfs);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().display(), refused);
  EXPECT_EQ(fs::read_symlink(point), dir.path());
  EXPECT_FALSE(is_drive_link(point));
  // So does a folder.
  fs::remove(point);
  fs::create_directory(point);
  auto folder = link_mount_point(point, gvfs);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().display(), refused);
  // symlink_status doesn't follow links, so this would fail if the folder had been swapped for a
  // link to one.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(point)));
  EXPECT_FALSE(is_drive_link(point));
  // A missing parent is an input/output error.
  auto orphan = link_mount_point(dir.path() / "no" / "point", gvfs);
  // Nothing exists at this point, so the refusal text would be misleading; the kind shows that the
  // file system failed.
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().kind(), CoreError::Kind::Io);
}

// MountedDrives is shared by the whole process, so the address is removed at the end to keep it
// from reaching other tests.
TEST(MountRegistry, MountFolderOnlyForDrivesMountedHere) {
  TempDir dir;
  write_file(dir.path() / "mountinfo", "36 35 0:44 / /run/user/7/gvfs rw\n");
  DesktopEnv gvfs{std::nullopt, "/run/user/7", dir.path() / "mountinfo"};
  // With no mount table to read, GVFS counts as not mounted.
  DesktopEnv no_gvfs{std::nullopt, "/run/user/7", dir.path() / "missing"};
  const std::string url = "http://127.0.0.1:65001/Brimsel/";
  EXPECT_EQ(drive_mount_folder(url, gvfs), std::nullopt);  // another process's mount
  MountedDrives::add(url);
  MountedDrives::add(url);
  EXPECT_TRUE(drive_is_mounted_here(url));
  // Addresses are compared as exact text, so the missing final slash makes this a different drive.
  EXPECT_FALSE(drive_is_mounted_here("http://127.0.0.1:65001/Brimsel"));
  EXPECT_EQ(drive_mount_folder(url, gvfs),
            "/run/user/7/gvfs/dav:host=127.0.0.1,port=65001,ssl=false,prefix=%2FBrimsel");
  // Without the GVFS mount there is no local folder to open, so the dav address is returned
  // instead.
  EXPECT_EQ(drive_mount_folder(url, no_gvfs), "dav://127.0.0.1:65001/Brimsel/");
  MountedDrives::remove(url);  // every entry equal to it
  EXPECT_FALSE(drive_is_mounted_here(url));
}

}  // namespace
}  // namespace bm::drive
