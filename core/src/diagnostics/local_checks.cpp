#include "diagnostics/local_checks.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "diagnostics/server_checks.h"
#include "sync/ignore.h"

namespace bm::diagnostics {

namespace {

constexpr uint64_t kFreeSpaceThreshold = 500ull * 1048576;
constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kGiB = 1073741824;
constexpr int64_t kSecondsPerDay = 86400;

void check_disk(const std::filesystem::path& dir, const LocalSeams& seams, CheckList& out) {
  auto free = seams.free_space ? seams.free_space(dir) : std::nullopt;
  if (!free) {
    out.push_back(DoctorCheck::warn("disk", "Не удалось узнать свободное место"));
  } else if (*free < kFreeSpaceThreshold) {
    out.push_back(DoctorCheck::fail("disk", "На диске осталось " + std::to_string(*free / kMiB) +
                                                " МБ: освободите место, иначе файлы не скачаются"));
  } else {
    out.push_back(DoctorCheck::ok("disk", "Свободно " + std::to_string(*free / kGiB) + " ГБ"));
  }
}

// A cache over its limit is "fixed" only when the caller's eviction really
// brought it back within the limit; one still over it is a warning, since
// nothing here removes anything.
void check_cache(const LocalCheckInput& in, CheckList& out) {
  uint64_t used = *in.cache_used_bytes;
  uint64_t limit = *in.cache_limit_bytes;
  std::string limit_mb = std::to_string(limit / kMiB);
  if (used > limit) {
    out.push_back(DoctorCheck::warn("cache", "Кеш " + std::to_string(used / kMiB) +
                                                 " МБ превышает предел " + limit_mb + " МБ"));
  } else if (in.cache_used_before_evict_bytes && *in.cache_used_before_evict_bytes > limit) {
    out.push_back(DoctorCheck::fixed("cache",
                                     "Кеш " +
                                         std::to_string(*in.cache_used_before_evict_bytes / kMiB) +
                                         " МБ превысил предел " + limit_mb + " МБ и вытеснен",
                                     "evict"));
  } else {
    out.push_back(DoctorCheck::ok(
        "cache", "Кеш " + std::to_string(used / kMiB) + " МБ из " + limit_mb + " МБ"));
  }
}

void check_mount(const LocalCheckInput& in, CheckList& out) {
  if (!in.webdav) {
    if (in.mount_expected) {
      out.push_back(DoctorCheck::fail("mount", "Локальный WebDAV-сервер не запущен"));
    }
    return;
  }
  if (!in.webdav->answered) {
    out.push_back(
        DoctorCheck::fail("mount", "Локальный WebDAV-сервер не отвечает: перезапустите службу"));
  } else if (in.webdav->mounted_here) {
    out.push_back(DoctorCheck::ok("mount", "Диск смонтирован и отвечает"));
  } else if (in.mount_expected) {
    out.push_back(
        DoctorCheck::fail("mount", "Диск не смонтирован: перемонтируйте в меню приложения"));
  } else {
    out.push_back(DoctorCheck::ok("mount", "Локальный диск отвечает, монтирование выключено"));
  }
}

// Whether the folder takes a new file. An unnamed file (O_TMPFILE) shows in
// no listing, so no scan or pass of the pair ever meets it; where the file
// system cannot make one, an empty file of the test's name is created (or
// truncated) and deleted again, ignoring the deletion's result, and every
// pass ignores that name.
bool write_test(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  std::string path = (folder / std::string(sync::kWriteTestName)).string();
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(path.c_str());
  return true;
}

DoctorCheck check_pair(const PairCheckInput& pair) {
  std::string id = "sync:" + pair.id;
  std::string path = pair.local_path.string();
  if (!pair.db_ok) {
    return DoctorCheck::fail(
        id, "База синхронизации " + path + " повреждена: снимок будет перестроен сверкой");
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(pair.local_path, ec) || ec) {
    return DoctorCheck::fail(id, "Папка синхронизации " + path + " недоступна");
  }
  if (!write_test(pair.local_path)) return DoctorCheck::fail(id, "Нет прав на запись в " + path);
  if (pair.paused_reason)
    return DoctorCheck::warn(id, "Синхронизация остановлена: " + *pair.paused_reason);
  if (pair.last_error) return DoctorCheck::warn(id, "Последняя ошибка: " + *pair.last_error);
  return DoctorCheck::ok(id, "Папка " + path + " синхронизируется");
}

bool is_mobile(api::Platform p) {
  return p == api::Platform::Ios || p == api::Platform::Android || p == api::Platform::Aurora;
}

// confirmed_at plus `days` whole days, or none when the sum leaves the
// representable times (such a confirmation never expires).
std::optional<Timestamp> add_days(Timestamp t, uint64_t days) {
  constexpr uint64_t kMaxDays =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / kSecondsPerDay);
  if (days > kMaxDays) return std::nullopt;
  int64_t span = static_cast<int64_t>(days) * kSecondsPerDay;
  if (t.secs > 0 && span > std::numeric_limits<int64_t>::max() - t.secs) return std::nullopt;
  // Beyond year 9999 no calendar date can be printed either.
  constexpr int64_t kLastSecond = 253402300799;
  if (t.secs + span > kLastSecond) return std::nullopt;
  return Timestamp{t.secs + span, t.nanos};
}

}  // namespace

std::optional<uint64_t> free_disk_space(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.find('\0') != std::string::npos) return std::nullopt;
  struct statvfs st {};
  if (::statvfs(text.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

LocalSeams default_local_seams() {
  LocalSeams seams;
  seams.free_space = &free_disk_space;
  return seams;
}

CheckList local_checks(const LocalCheckInput& input, const LocalSeams& seams) {
  CheckList out;
  if (input.data_dir_problem) {
    out.push_back(DoctorCheck::fail("disk", *input.data_dir_problem));
  } else if (input.data_dir) {
    check_disk(*input.data_dir, seams, out);
  }
  if (input.cache_used_bytes && input.cache_limit_bytes) check_cache(input, out);
  check_mount(input, out);
  for (const auto& pair : input.pairs) out.push_back(check_pair(pair));
  if (input.cursor_reset) {
    out.push_back(DoctorCheck::fixed(
        "cursor", "Курсор ленты изменений устарел, выполнена сверка обходом", "reconcile"));
  }
  return out;
}

CheckList check_second_factor(const api::Policy& policy, api::Platform platform, Timestamp now) {
  CheckList out;
  if (is_mobile(platform) && policy.require_device_lock.value_or(false)) {
    out.push_back(DoctorCheck::ok(
        "device_lock",
        "Организация требует блокировку: приложение спрашивает код или биометрию при открытии"));
  }
  if (!policy.mfa || !policy.mfa->is_object()) return out;
  const nlohmann::json& mfa = *policy.mfa;
  auto required = mfa.find("required");
  if (required == mfa.end() || !required->is_boolean() || !required->get<bool>()) return out;
  auto confirmed_text = mfa.find("confirmed_at");
  std::optional<Timestamp> confirmed;
  if (confirmed_text != mfa.end() && confirmed_text->is_string()) {
    confirmed = parse_rfc3339(confirmed_text->get_ref<const std::string&>());
  }
  if (!confirmed) {
    out.push_back(DoctorCheck::warn(
        "mfa", "Организация требует второй фактор, с этого устройства он ещё не подтверждён"));
    return out;
  }
  std::string confirmed_date = format_date_dmy(*confirmed);
  auto days = mfa.find("reverify_days");
  std::optional<uint64_t> period;
  if (days != mfa.end() && days->is_number_integer()) {
    if (days->is_number_unsigned()) {
      period = days->get<uint64_t>();
    } else if (days->get<int64_t>() > 0) {
      period = static_cast<uint64_t>(days->get<int64_t>());
    }
    if (period &&
        (*period == 0 || *period > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))) {
      period.reset();
    }
  }
  std::optional<Timestamp> expiry = period ? add_days(*confirmed, *period) : std::nullopt;
  if (!expiry) {
    out.push_back(DoctorCheck::ok("mfa", "Второй фактор подтверждён " + confirmed_date));
  } else if (*expiry < now) {
    out.push_back(DoctorCheck::warn("mfa", "Срок подтверждения второго фактора истёк " +
                                               format_date_dmy(*expiry) +
                                               ": сервер попросит войти заново"));
  } else {
    out.push_back(DoctorCheck::ok("mfa", "Второй фактор подтверждён " + confirmed_date +
                                             ", повторить до " + format_date_dmy(*expiry)));
  }
  return out;
}

}  // namespace bm::diagnostics
