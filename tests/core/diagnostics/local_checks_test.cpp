#include "diagnostics/local_checks.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"

namespace bm::diagnostics {
namespace {

using test::TempDir;

constexpr uint64_t MiB = 1048576;

std::string text(const CheckList& checks) {
  std::string out;
  for (const auto& c : checks) {
    out += c.id + " [" + std::string(check_status_text(c.status)) + "] " + c.message.value_or("");
    if (c.fixed_by) out += " {" + *c.fixed_by + "}";
    out += "\n";
  }
  return out;
}

LocalSeams seams(std::optional<uint64_t> free) {
  LocalSeams s;
  s.free_space = [free](const std::filesystem::path&) { return free; };
  return s;
}

struct DiskRow {
  std::optional<uint64_t> free;
  std::string expected;
};

TEST(LocalChecks, FreeSpace) {
  const DiskRow rows[] = {
      {524288000, "disk [ok] Свободно 0 ГБ\n"},
      {524287999,
       "disk [fail] На диске осталось 499 МБ: освободите место, иначе файлы не скачаются\n"},
      {5ull << 30, "disk [ok] Свободно 5 ГБ\n"},
      {std::nullopt, "disk [warn] Не удалось узнать свободное место\n"},
  };
  for (const auto& row : rows) {
    LocalCheckInput in;
    in.data_dir = "/data";
    EXPECT_EQ(text(local_checks(in, seams(row.free))), row.expected);
  }
  // Without a data folder there is no disk record at all.
  EXPECT_EQ(text(local_checks(LocalCheckInput{}, seams(1))), "");
}

TEST(LocalChecks, FreeDiskSpaceOfRealPaths) {
  TempDir dir;
  EXPECT_TRUE(free_disk_space(dir.path()).has_value());
  EXPECT_FALSE(free_disk_space(dir.path() / "missing").has_value());
  EXPECT_FALSE(free_disk_space(std::string("/tmp\0x", 6)).has_value());
}

struct CacheRow {
  std::string name;
  std::optional<uint64_t> before;
  uint64_t used;
  uint64_t limit;
  std::string expected;
};

// The cache record says "fixed" only when an eviction ran and brought the
// cache within its limit; over the limit without one (or after one that
// did not get there) it warns.
TEST(LocalChecks, CacheAgainstItsLimit) {
  const CacheRow rows[] = {
      {"equal", std::nullopt, 100 * MiB, 100 * MiB, "cache [ok] Кеш 100 МБ из 100 МБ\n"},
      {"one byte over, nothing evicted", std::nullopt, 100 * MiB + 1, 100 * MiB,
       "cache [warn] Кеш 100 МБ превышает предел 100 МБ\n"},
      {"evicted within", 300 * MiB, 90 * MiB, 100 * MiB,
       "cache [fixed] Кеш 300 МБ превысил предел 100 МБ и вытеснен {evict}\n"},
      {"evicted but still over", 300 * MiB, 150 * MiB, 100 * MiB,
       "cache [warn] Кеш 150 МБ превышает предел 100 МБ\n"},
      {"under, no eviction", std::nullopt, 5 * MiB, 100 * MiB, "cache [ok] Кеш 5 МБ из 100 МБ\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LocalCheckInput in;
    in.cache_used_before_evict_bytes = row.before;
    in.cache_used_bytes = row.used;
    in.cache_limit_bytes = row.limit;
    EXPECT_EQ(text(local_checks(in, seams(0))), row.expected);
  }
}

struct MountRow {
  std::string name;
  std::optional<WebdavProbe> webdav;
  bool mounted;
  bool expected_mount;
  std::string expected;
};

TEST(LocalChecks, Mount) {
  WebdavProbe answered{"http://127.0.0.1:5000/Brimsel/", true};
  WebdavProbe silent{"http://127.0.0.1:5000/Brimsel/", false};
  const MountRow rows[] = {
      {"no server, expected", std::nullopt, false, true,
       "mount [fail] Локальный WebDAV-сервер не запущен\n"},
      {"no server, not expected", std::nullopt, false, false, ""},
      {"silent", silent, false, false,
       "mount [fail] Локальный WebDAV-сервер не отвечает: перезапустите службу\n"},
      {"mounted here", answered, true, true, "mount [ok] Диск смонтирован и отвечает\n"},
      {"not mounted, expected", answered, false, true,
       "mount [fail] Диск не смонтирован: перемонтируйте в меню приложения\n"},
      {"not mounted, not expected", answered, false, false,
       "mount [ok] Локальный диск отвечает, монтирование выключено\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LocalCheckInput in;
    in.webdav = row.webdav;
    if (in.webdav) in.webdav->mounted_here = row.mounted;
    in.mount_expected = row.expected_mount;
    EXPECT_EQ(text(local_checks(in, seams(0))), row.expected);
  }
}

TEST(LocalChecks, PairsInOrderFirstRuleDecides) {
  TempDir dir;
  auto good = dir.path() / "good";
  std::filesystem::create_directory(good);
  auto file = dir.path() / "file";
  std::ofstream(file) << "x";
  LocalCheckInput in;
  in.pairs = {
      {"p1", dir.path() / "gone", "пауза", "ошибка", false},
      {"p2", file, std::nullopt, std::nullopt, true},
      {"p3", dir.path() / "gone", std::nullopt, std::nullopt, true},
      // A folder that takes no new file, even for root.
      {"p4", "/proc", std::nullopt, std::nullopt, true},
      {"p5", good, "нет сети", "диск полон", true},
      {"p6", good, std::nullopt, "диск полон", true},
      {"p7", good, std::nullopt, std::nullopt, true},
  };
  std::string d = dir.path().string();
  EXPECT_EQ(text(local_checks(in, seams(0))),
            "sync:p1 [fail] База синхронизации " + d +
                "/gone повреждена: снимок будет перестроен сверкой\n"
                "sync:p2 [fail] Папка синхронизации " +
                d +
                "/file недоступна\n"
                "sync:p3 [fail] Папка синхронизации " +
                d +
                "/gone недоступна\n"
                "sync:p4 [fail] Нет прав на запись в /proc\n"
                "sync:p5 [warn] Синхронизация остановлена: нет сети\n"
                "sync:p6 [warn] Последняя ошибка: диск полон\n"
                "sync:p7 [ok] Папка " +
                d + "/good синхронизируется\n");
  // The write test leaves nothing behind.
  EXPECT_FALSE(std::filesystem::exists(good / ".brimsel-write-test"));
}

TEST(LocalChecks, CursorAndOrderOfAllRecords) {
  TempDir dir;
  LocalCheckInput in;
  in.data_dir = dir.path();
  in.cache_used_bytes = 0;
  in.cache_limit_bytes = MiB;
  in.webdav = WebdavProbe{"u", false};
  in.pairs = {{"p", dir.path(), std::nullopt, std::nullopt, true}};
  in.cursor_reset = true;
  auto checks = local_checks(in, seams(1ull << 40));
  std::string ids;
  for (const auto& c : checks) ids += c.id + " ";
  EXPECT_EQ(ids, "disk cache mount sync:p cursor ");
  EXPECT_EQ(checks.back().message, "Курсор ленты изменений устарел, выполнена сверка обходом");
  EXPECT_EQ(checks.back().fixed_by, "reconcile");
}

Timestamp at(const char* rfc3339) { return *parse_rfc3339(rfc3339); }

struct FactorRow {
  std::string name;
  std::optional<bool> require_lock;
  nlohmann::json mfa;  // null: no mfa member
  api::Platform platform;
  std::string now;
  std::string expected;
};

TEST(SecondFactor, Table) {
  const std::string lock =
      "device_lock [ok] Организация требует блокировку: приложение спрашивает код или биометрию "
      "при открытии\n";
  const std::string unconfirmed =
      "mfa [warn] Организация требует второй фактор, с этого устройства он ещё не подтверждён\n";
  auto mfa = [](nlohmann::json days) {
    nlohmann::json m = {{"required", true}, {"confirmed_at", "2026-01-01T00:00:00Z"}};
    if (!days.is_discarded()) m["reverify_days"] = days;
    return m;
  };
  const auto none = nlohmann::json(nlohmann::json::value_t::discarded);
  const std::string now = "2026-01-20T00:00:00Z";
  const FactorRow rows[] = {
      {"aurora lock", true, nullptr, api::Platform::Aurora, now, lock},
      {"android lock", true, nullptr, api::Platform::Android, now, lock},
      {"ios lock", true, nullptr, api::Platform::Ios, now, lock},
      {"linux lock", true, nullptr, api::Platform::Linux, now, ""},
      {"windows lock", true, nullptr, api::Platform::Windows, now, ""},
      {"lock not asked", false, nullptr, api::Platform::Aurora, now, ""},
      {"required without date",
       std::nullopt,
       {{"required", true}},
       api::Platform::Aurora,
       now,
       unconfirmed},
      {"date not rfc 3339",
       std::nullopt,
       {{"required", true}, {"confirmed_at", "2026-01-01 00:00:00"}},
       api::Platform::Aurora,
       now,
       unconfirmed},
      {"date not a string",
       std::nullopt,
       {{"required", true}, {"confirmed_at", 5}},
       api::Platform::Aurora,
       now,
       unconfirmed},
      {"required as text", std::nullopt, {{"required", "true"}}, api::Platform::Aurora, now, ""},
      {"not required", std::nullopt, {{"required", false}}, api::Platform::Aurora, now, ""},
      {"no period", std::nullopt, mfa(none), api::Platform::Aurora, now,
       "mfa [ok] Второй фактор подтверждён 01.01.2026\n"},
      {"30 days, within", std::nullopt, mfa(30), api::Platform::Aurora, now,
       "mfa [ok] Второй фактор подтверждён 01.01.2026, повторить до 31.01.2026\n"},
      {"exactly at expiry", std::nullopt, mfa(30), api::Platform::Aurora, "2026-01-31T00:00:00Z",
       "mfa [ok] Второй фактор подтверждён 01.01.2026, повторить до 31.01.2026\n"},
      {"a second past expiry", std::nullopt, mfa(30), api::Platform::Aurora, "2026-01-31T00:00:01Z",
       "mfa [warn] Срок подтверждения второго фактора истёк 31.01.2026: сервер попросит войти "
       "заново\n"},
      {"zero days", std::nullopt, mfa(0), api::Platform::Aurora, now,
       "mfa [ok] Второй фактор подтверждён 01.01.2026\n"},
      {"negative", std::nullopt, mfa(-3), api::Platform::Aurora, now,
       "mfa [ok] Второй фактор подтверждён 01.01.2026\n"},
      {"fraction", std::nullopt, mfa(1.5), api::Platform::Aurora, now,
       "mfa [ok] Второй фактор подтверждён 01.01.2026\n"},
      {"text", std::nullopt, mfa("30"), api::Platform::Aurora, now,
       "mfa [ok] Второй фактор подтверждён 01.01.2026\n"},
      {"null", std::nullopt, mfa(nullptr), api::Platform::Aurora, now,
       "mfa [ok] Второй фактор подтверждён 01.01.2026\n"},
      {"too large to be a date", std::nullopt, mfa(INT64_MAX), api::Platform::Aurora, now,
       "mfa [ok] Второй фактор подтверждён 01.01.2026\n"},
      {"lock then mfa", true, mfa(30), api::Platform::Aurora, now,
       lock + "mfa [ok] Второй фактор подтверждён 01.01.2026, повторить до 31.01.2026\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    api::Policy policy;
    policy.require_device_lock = row.require_lock;
    if (!row.mfa.is_null()) policy.mfa = row.mfa;
    EXPECT_EQ(text(check_second_factor(policy, row.platform, at(row.now.c_str()))), row.expected);
  }
}

TEST(SecondFactor, ExpiryComparedToTheNanosecond) {
  api::Policy policy;
  policy.mfa = {
      {"required", true}, {"confirmed_at", "2026-01-01T00:00:00.000000001Z"}, {"reverify_days", 1}};
  Timestamp exact{*parse_rfc3339("2026-01-02T00:00:00Z")};
  exact.nanos = 1;
  EXPECT_EQ(check_second_factor(policy, api::Platform::Aurora, exact)[0].status, CheckStatus::Ok);
  exact.nanos = 2;
  EXPECT_EQ(check_second_factor(policy, api::Platform::Aurora, exact)[0].status, CheckStatus::Warn);
}

}  // namespace
}  // namespace bm::diagnostics
