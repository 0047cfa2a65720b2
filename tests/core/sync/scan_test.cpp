#include "sync/scan.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/support/sync_tree.h"
#include "log/log.h"
#include "policy/policy_store.h"
#include "sync/engine.h"

namespace bm::sync {
namespace {

using test::SyncTree;

// Runs `f` on a thread of its own that has given up the two capabilities
// that let root read any folder (capabilities are per thread on Linux, and
// children forked from that thread inherit the reduced set), so a mode-000
// folder is as unreadable as it is for a user.
template <class F>
void without_read_override(F f) {
  std::thread th([&f] {
    // Out of the bounding set as well, or a program it runs as root would
    // get them back on exec.
    (void)::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    (void)::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &hdr, data) == 0) {
      const uint32_t drop = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
      data[0].effective &= ~drop;
      data[0].permitted &= ~drop;
      data[0].inheritable &= ~drop;
      (void)::syscall(SYS_capset, &hdr, data);
    }
    f();
  });
  th.join();
}

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// What find reports, as the scan would hold it: folders and regular files
// (links and the rest left out), sizes and times as the scan keeps them.
LocalTree find_listing(const std::filesystem::path& root) {
  LocalTree out;
  std::istringstream lines(
      run("find '" + root.string() +
          "/' -mindepth 1 -printf '%P\\t%y\\t%s\\t%T@\\t%D\\t%i\\t%C@\\n' 2>/dev/null"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string path, type, size, time, device, inode, ctime;
    std::getline(f, path, '\t');
    std::getline(f, type, '\t');
    std::getline(f, size, '\t');
    std::getline(f, time, '\t');
    std::getline(f, device, '\t');
    std::getline(f, inode, '\t');
    std::getline(f, ctime, '\t');
    // "%T@" and "%C@" are seconds with a ten-digit fraction, "-" before 1970.
    auto ns_of = [](const std::string& text) {
      auto dot = text.find('.');
      int64_t secs = std::stoll(text.substr(0, dot));
      int64_t nanos = dot == std::string::npos ? 0 : std::stoll(text.substr(dot + 1, 9));
      return secs * 1'000'000'000LL + (text.starts_with("-") ? -nanos : nanos);
    };
    if (type == "d") {
      out[path] = LocalEntry{0, 0, true};
    } else if (type == "f") {
      out[path] = LocalEntry{std::stoull(size), ns_of(time), false,
                             FileIdentity{std::stoull(device), std::stoull(inode), ns_of(ctime)}};
    }
  }
  return out;
}

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::permissions(
        t_.root(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                       std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                       std::filesystem::perms::others_exec);
  }
  SyncTree t_;
};

TEST_F(ScanTest, FixtureTreeAgreesWithFindAndReportsWhatItCouldNotList) {
  t_.write("root/a.txt", "hello");
  t_.write("root/docs/b.md", "0123456789");
  t_.write("root/docs/deep/c", "");
  t_.write("root/old.txt", "1970");
  t_.set_mtime("root/old.txt", -86400 * 365);
  t_.write("root/node_modules/x/y.js", "ignored");
  t_.write("root/docs/file.tmp", "ignored");
  t_.write("root/locked/inner.txt", "unlisted");
  t_.write("outside/secret.txt", "not ours");
  t_.link("../outside", "root/link-to-folder");
  t_.link("a.txt", "root/link-to-file");
  t_.write(std::string("root/bad\xff.txt"), "not utf-8");
  t_.link("root", "root-link");
  ::chmod(t_.at("root/locked").c_str(), 0);

  IgnoreSet rules = build_ignore_set({"node_modules"});
  std::mutex m;
  std::vector<std::string> warnings;
  log::set_line_sink([&](std::string_view line) {
    std::lock_guard lock(m);
    warnings.emplace_back(line);
  });
  std::optional<Result<ScanResult>> scanned;
  LocalTree found;
  without_read_override([&] {
    // The root given as a link to the folder is followed.
    scanned.emplace(scan_tree(t_.at("root-link"), rules));
    found = find_listing(t_.at("root"));
  });
  log::set_line_sink({});
  ASSERT_TRUE(scanned->ok()) << scanned->error().text();
  const ScanResult& s = scanned->value();

  LocalTree want = {
      {"a.txt", LocalEntry{5, 0, false}},       {"docs", LocalEntry{0, 0, true}},
      {"docs/b.md", LocalEntry{10, 0, false}},  {"docs/deep", LocalEntry{0, 0, true}},
      {"docs/deep/c", LocalEntry{0, 0, false}}, {"locked", LocalEntry{0, 0, true}},
      {"old.txt", LocalEntry{4, 0, false}},
  };
  ASSERT_EQ(s.entries.size(), want.size());
  for (const auto& [path, e] : want) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(s.entries.contains(path));
    EXPECT_EQ(s.entries.at(path).is_dir, e.is_dir);
    EXPECT_EQ(s.entries.at(path).size, e.size);
  }
  EXPECT_EQ(s.entries.at("old.txt").mtime_ns, -86400LL * 365 * 1'000'000'000) << "kept before 1970";
  EXPECT_GT(s.entries.at("a.txt").mtime_ns, 0);
  EXPECT_EQ(s.unlisted, std::vector<std::string>{"locked"});
  EXPECT_TRUE(s.root_listed);
  EXPECT_EQ(s.skipped_names, std::vector<std::string>{"bad\xEF\xBF\xBD.txt"});
  EXPECT_TRUE(s.unknown_at("locked"));
  EXPECT_TRUE(s.unknown_at("locked/inner.txt"));
  EXPECT_FALSE(s.unknown_at("lockedx"));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("обход локальной папки: " + t_.at("root-link/locked").string()),
            std::string::npos)
      << warnings[0];

  // find, unprivileged too, over the same tree: every entry it reports that
  // the rules keep and that is UTF-8 is in the scan with the same values.
  found.erase("bad\xff.txt");
  std::erase_if(found, [&](const auto& kv) { return is_ignored_path(rules, kv.first); });
  EXPECT_EQ(found, s.entries);
}

// After `chmod -R 444` a folder still lists, but nothing in it can be
// examined: its files are unknown, and so is its subfolder.
TEST_F(ScanTest, FolderWithoutSearchPermissionLeavesItsEntriesUnknown) {
  t_.write("root/ok.txt", "ok");
  t_.write("root/p/a.txt", "a");
  t_.write("root/p/b.txt", "b");
  t_.write("root/p/sub/c.txt", "c");
  ::chmod(t_.at("root/p/sub").c_str(), 0444);
  ::chmod(t_.at("root/p").c_str(), 0444);
  std::optional<Result<ScanResult>> r;
  log::set_line_sink([](std::string_view) {});
  without_read_override([&] { r.emplace(scan_tree(t_.at("root"), build_ignore_set({}))); });
  log::set_line_sink({});
  ASSERT_TRUE(r->ok());
  const ScanResult& s = r->value();
  EXPECT_TRUE(s.entries.contains("ok.txt"));
  EXPECT_FALSE(s.entries.contains("p/a.txt"));
  for (const char* p : {"p/a.txt", "p/b.txt", "p/sub", "p/sub/c.txt"}) {
    EXPECT_TRUE(s.unknown_at(p)) << p;
  }
  EXPECT_FALSE(s.unknown_at("p"));
  EXPECT_TRUE(s.unknown_below("p"));
  EXPECT_FALSE(s.unknown_below("ok.txt"));
  const std::string denied = ": не удалось прочитать: Permission denied (os error 13)";
  // The subfolder is listed as a folder by its directory entry and then
  // cannot be opened; the files cannot be examined at all.
  std::vector<std::string> want = {"p/a.txt" + denied, "p/b.txt" + denied};
  if (s.entries.contains("p/sub")) want.push_back("p/sub" + denied);
  EXPECT_EQ(s.unreadable, want);
}

TEST_F(ScanTest, RootThatIsNotAFolderOrCannotBeListed) {
  auto missing = scan_tree(t_.at("nope"), build_ignore_set({}));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "папки " + t_.at("nope").string() + " нет");
  t_.write("file", "x");
  EXPECT_FALSE(scan_tree(t_.at("file"), build_ignore_set({})).ok());

  t_.write("closed/x.txt", "x");
  ::chmod(t_.at("closed").c_str(), 0);
  std::optional<Result<ScanResult>> r;
  log::set_line_sink([](std::string_view) {});
  without_read_override([&] { r.emplace(scan_tree(t_.at("closed"), build_ignore_set({}))); });
  log::set_line_sink({});
  ASSERT_TRUE(r->ok());
  EXPECT_FALSE(r->value().root_listed);
  EXPECT_TRUE(r->value().entries.empty());
  EXPECT_TRUE(r->value().unknown_at("x.txt"));

  t_.mkdir("empty");
  auto empty = scan_tree(t_.at("empty"), build_ignore_set({}));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->entries.empty());
  EXPECT_TRUE(empty->root_listed);
}

TEST_F(ScanTest, UnsentLocalFiles) {
  struct Case {
    const char* name;
    bool with_rows;
    void (*change)(const SyncTree&);
    size_t synced;
    uint64_t unsent;
  };
  const Case cases[] = {
      {"no rows: every file unsent", false, [](const SyncTree&) {}, 0, 4},
      {"rows match", true, [](const SyncTree&) {}, 2, 2},
      {"touched file", true,
       [](const SyncTree& t) { t.set_mtime("local/kept.txt", 1'600'000'000); }, 1, 3},
      {"tracked file is now a folder", true,
       [](const SyncTree& t) {
         std::filesystem::remove(t.at("local/kept.txt"));
         t.mkdir("local/kept.txt");
       },
       1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncTree t;
    t.write("local/kept.txt", "kept");
    t.write("local/dir/also.txt", "also");
    t.write("local/new.txt", "new");
    t.write("local/x.tmp", "ignored");
    t.write(std::string("local/\xfe.txt"), "not utf-8");
    PairConfig cfg;
    cfg.id = "p";
    cfg.local_path = t.at("local").string();
    cfg.remote_root_id = "r";
    auto e = PairEngine::open(nullptr, std::make_shared<PolicyStore>(), cfg, t.at("sync"), "d");
    ASSERT_TRUE(e.ok());
    if (c.with_rows) {
      auto scan = scan_local(**e);
      ASSERT_TRUE(scan.ok());
      for (auto p : {"kept.txt", "dir/also.txt"}) {
        SyncEntry row;
        row.rel_path = p;
        row.node_id = p;
        row.etag = "e";
        row.size = static_cast<int64_t>(scan->entries.at(p).size);
        row.local_mtime_ns = scan->entries.at(p).mtime_ns;
        ASSERT_TRUE((*e)->db().upsert(row).ok());
      }
    }
    c.change(t);
    auto u = unsent_local_files(**e);
    EXPECT_EQ(u.synced.size(), c.synced);
    EXPECT_EQ(u.unsent, c.unsent);
    for (const auto& p : u.synced) EXPECT_TRUE(p.string().starts_with(t.at("local").string()));
  }
}

}  // namespace
}  // namespace bm::sync
