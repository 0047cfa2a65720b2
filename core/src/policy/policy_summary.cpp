/*
 * Translates the policy into Russian notices for the user. policy_summary() takes a copy of the
 * policy, runs through the topics in display order and appends a notice for each one that applies;
 * a few answers come from the store's own questions. The helpers build the texts from plain values
 * and touch no shared state. The current time and the zone conversion are passed in, so the expiry
 * notice can be tested with fixed values.
 */
#include "policy/policy_summary.h"

#include <algorithm>

#include "encoding/semver.h"
#include "version/version.h"

namespace bm {

namespace {

std::string min_version_text(const api::Policy& p, std::string_view app) {
  if (p.device_compliance && p.device_compliance->app_version_ok == false) {
    const auto& min = p.device_compliance->min_app_version;
    if (min && !min->empty()) {
      return "Организация требует версию приложения не ниже " + *min + ", установлена " +
             std::string(app) + ". Обновите приложение.";
    }
    return "Организация требует более новую версию приложения. Обновите приложение.";
  }
  return {};
}

// The compliance verdict goes first and needs no comparison here. Otherwise the versions are
// compared: a demand of 2.1.0 against an installed 2.0.5 gives the text, while equal versions give
// none. A version that does not parse on either side counts as no demand, so a malformed policy
// value does not ask for an update.
std::optional<std::string> version_demand(const api::Policy& p, std::string_view app) {
  if (std::string t = min_version_text(p, app); !t.empty()) return t;
  if (!p.min_app_version) return std::nullopt;
  auto wanted = semver::parse(*p.min_app_version);
  auto have = semver::parse(app);
  if (!wanted || !have) return std::nullopt;
  if (semver::compare(*have, *wanted) < 0) {
    return "Политика требует версию приложения не ниже " + *p.min_app_version + ", установлена " +
           std::string(app) + ". Обновите приложение.";
  }
  return std::nullopt;
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

// Sorting and removing duplicates lets the list be compared with the fixed sets: {5, 1, 2, 3, 4,
// 5} becomes {1, 2, 3, 4, 5} and reads "по будням". An empty list means no restriction by day.
std::string days_text(std::vector<uint8_t> days) {
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  using D = std::vector<uint8_t>;
  if (days.empty() || days == D{1, 2, 3, 4, 5, 6, 7}) return "каждый день";
  if (days == D{1, 2, 3, 4, 5}) return "по будням";
  if (days == D{6, 7}) return "по выходным";
  static const char* kNames[] = {"пн", "вт", "ср", "чт", "пт", "сб", "вс"};
  std::vector<std::string> names;
  for (uint8_t d : days) {
    // Days run from 1 (Monday) to 7; the check keeps the array index in range, so {1, 3, 9} reads
    // "пн, ср".
    if (d >= 1 && d <= 7) names.emplace_back(kNames[d - 1]);
  }
  return join(names, ", ");
}

// None unless `restricted` is set, whatever the mode says; the caller may then show the view-only
// notice instead. A restricted mode other than "deny" and "step_up", or an absent one, is
// described as view-only.
std::optional<PolicyNotice> access_notice(const api::ConditionalAccess& ca, const api::Policy& p) {
  if (!ca.restricted) return std::nullopt;
  std::string suffix = ca.reasons.empty() ? "" : ": " + join(ca.reasons, "; ");
  PolicyNotice n;
  n.kind = "conditional_access";
  if (ca.mode == "deny") {
    n.level = "block";
    n.text = "Доступ с этого устройства закрыт" + suffix;
  } else if (ca.mode == "step_up") {
    n.level = "warn";
    n.text = "Подтвердите устройство в браузере, чтобы продолжить работу" + suffix;
    if (p.mfa && p.mfa->is_object()) {
      auto it = p.mfa->find("step_up_url");
      if (it != p.mfa->end() && it->is_string()) {
        // set_url() returns a changed copy, so the result must be assigned back. The action is set
        // only together with its link.
        n = n.set_url(it->get<std::string>());
        n.action = "open_url";
      }
    }
  } else {
    n.level = "warn";
    n.text = "Можно только просматривать файлы, изменения не отправляются" + suffix;
  }
  return n;
}

std::string format_local(const std::tm& t) {
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M", &t);
  return std::string(buf, n);
}

}  // namespace

PolicyNotice PolicyNotice::set_url(std::string_view u) const {
  PolicyNotice out = *this;
  out.url = std::string(u);
  return out;
}

std::tm system_local_time(int64_t unix_secs) {
  std::time_t t = static_cast<std::time_t>(unix_secs);
  // The caller-owned buffer of localtime_r avoids the static one that localtime shares between
  // threads.
  std::tm out{};
  ::localtime_r(&t, &out);
  return out;
}

std::optional<std::string> check_min_version(const PolicyStore& store) {
  return check_min_version(store, app_version());
}

std::optional<std::string> check_min_version(const PolicyStore& store,
                                             std::string_view app_version) {
  std::optional<api::Policy> p = store.get();
  if (!p) return std::nullopt;
  return version_demand(*p, app_version);
}

std::vector<PolicyNotice> policy_summary(const PolicyStore& store, Timestamp now,
                                         const LocalTimeFn& local_time) {
  std::vector<PolicyNotice> out;
  std::optional<api::Policy> p = store.get();
  if (!p) return out;

  if (auto text = check_min_version(store)) {
    // The values are positional: text, url, kind, level, action.
    out.push_back({*text, std::nullopt, "app_version", "block", "update_app"});
  }
  bool blocked = store.files_blocked();
  if (blocked) {
    out.push_back(
        {"Организация требует шифрование диска, а на этом устройстве оно не включено. "
         "Файлы не скачиваются и не хранятся на устройстве. Включите шифрование диска "
         "(LUKS) или обратитесь к администратору.",
         std::nullopt, "disk_encryption", "block", std::nullopt});
  }
  std::optional<PolicyNotice> access;
  if (p->conditional_access) access = access_notice(*p->conditional_access, *p);
  if (access) {
    // The view-only notice is a fallback: a conditional access notice already describes the
    // restriction, and with files blocked the encryption notice above says more than "view only".
    out.push_back(std::move(*access));
  } else if (store.sync_mode() == "download_only" && !store.files_blocked()) {
    out.push_back({"Режим «только просмотр»: изменения с этого устройства не отправляются",
                   std::nullopt, "read_only", "warn", std::nullopt});
  }
  if (p->work_hours) {
    const api::WorkHours& w = *p->work_hours;
    std::string zone = w.timezone ? " (" + *w.timezone + ")" : "";
    // A value other than "read_only", or none, is worded as closed access.
    std::string outside = w.outside == "read_only" ? "вне этих часов — только просмотр"
                                                   : "вне этих часов доступ закрыт";
    out.push_back({"Приложение работает " + days_text(w.days) + " с " + w.start + " до " + w.end +
                       zone + "; " + outside,
                   std::nullopt, "work_hours", "info", std::nullopt});
  }
  if (p->device_expires_at) {
    if (auto when = parse_rfc3339(*p->device_expires_at)) {
      // Whole seconds left, truncated toward zero; far-off times are decided
      // by the seconds alone, so the nanosecond sum cannot overflow.
      int64_t secs_left = when->secs - now.secs;
      // 259200 is three days of 86400 seconds. A date already past gives a negative difference and
      // is therefore reported too.
      bool soon = secs_left <= 259200;
      // Only a difference of exactly 259201 depends on the nanoseconds. With 100 ns in the expiry
      // and 900 ns in `now`, the time left is 800 ns short of 259201 s, truncates to 259200 and
      // counts as soon; with equal nanoseconds it does not.
      if (secs_left > 259200 && secs_left <= 259201) {
        int64_t nanos_left = secs_left * 1000000000 +
                             (static_cast<int64_t>(when->nanos) - static_cast<int64_t>(now.nanos));
        soon = nanos_left / 1000000000 <= 259200;
      }
      if (soon) {
        out.push_back({"Подключение этого устройства истекает " +
                           format_local(local_time(when->secs)) +
                           ": после этого нужно будет войти заново",
                       std::nullopt, "device_expires", "warn", std::nullopt});
      }
    }
  }
  return out;
}

}  // namespace bm
