// The support and upkeep commands: the self-check, the support report file,
// the remote wipe on demand, and the update settings, check and download
// (which a build without a package kind ends in the store's refusal once the
// update address is checked).

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "commands/args.h"
#include "commands/dispatcher.h"
#include "diagnostics/held_secrets.h"
#include "diagnostics/support_report.h"
#include "diagnostics/update_catalogue.h"
#include "diagnostics/update_download.h"
#include "encoding/text_trim.h"
#include "fs/atomic_file.h"
#include "instance/service.h"
#include "json/enum.h"
#include "json/time.h"
#include "loops/remote_wipe.h"
#include "loops/self_check.h"
#include "runtime/runtime.h"
#include "settings/data_dir.h"
#include "version/version.h"

namespace bm {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view kStoreUpdates =
    "Для этой платформы обновления приходят из магазина приложений";

// The checks as the replies show them: one object per check, keys in
// ascending order, "message" and "fixed_by" only when present.
Json check_maps(const diagnostics::CheckList& checks) {
  Json out = Json::array();
  for (const auto& check : checks) {
    Json one = {{"id", check.id}, {"status", diagnostics::check_status_text(check.status)}};
    if (check.message) one["message"] = *check.message;
    if (check.fixed_by) one["fixed_by"] = *check.fixed_by;
    out.push_back(std::move(one));
  }
  return out;
}

asio::awaitable<CommandResult> doctor_cmd(std::shared_ptr<Service> service, const Json& args) {
  const bool send = args::arg_bool(args, "send").value_or(false);
  auto report = co_await loops::doctor(service, send);
  if (!report) co_return report.error();
  co_return Json{{"checks", check_maps(report->checks)},
                 {"overall", loops::overall_status(report->checks)}};
}

// Now in UTC, whole seconds, with "Z".
std::string report_time() {
  Timestamp now = Timestamp::now();
  now.nanos = 0;
  return format_timestamp_z(now);
}

// The text to `path`, its missing folders made first. Blocking.
Status write_report(const fs::path& path, const std::string& text) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return CoreError::io_from(ec);
  }
  return replace_file(path, text);
}

asio::awaitable<CommandResult> support_report(std::shared_ptr<Service> service, const Json& args) {
  auto path = args::require_arg(args::arg_str(args, "path"), "нет path");
  if (!path) co_return path.error();

  diagnostics::CheckList checks;
  auto report = co_await loops::doctor(service, false);
  if (report) {
    checks = std::move(report->checks);
  } else {
    checks.push_back(diagnostics::DoctorCheck::fail("doctor", report.error().user_message()));
  }

  std::string servers;
  {
    auto settings = co_await service->settings().read();
    for (const auto& storage : settings->storages) {
      if (!servers.empty()) servers += ", ";
      servers += storage.server;
    }
  }
  const std::vector<diagnostics::ReportHeader> headers = {
      {"Версия", std::string(app_version())},
      {"Платформа", std::string(json::enum_name(service->platform()))},
      {"Система", std::string(platform_string())},
      {"Серверы", servers},
      {"Время", report_time()},
  };
  // The secrets the instance holds are masked wherever they stand, before
  // the shapes that announce a secret are looked for.
  const diagnostics::SecretMask known = co_await diagnostics::held_secrets(*service);
  auto tail = [dir = logs_dir(service->data_dir()), &known] {
    return diagnostics::log_tail(dir, diagnostics::kLogTailLines, known);
  };
  std::vector<std::string> lines = co_await runtime::spawn_blocking(std::move(tail));
  const std::string text = diagnostics::support_report_text(headers, checks, lines, known);

  auto write = [target = fs::path(*path), &text] { return write_report(target, text); };
  Status written = co_await runtime::spawn_blocking(std::move(write));
  if (!written) co_return written.error();
  co_return Json{{"checks", checks.size()}, {"log_lines", lines.size()}, {"path", *path}};
}

asio::awaitable<CommandResult> wipe_test(std::shared_ptr<Service> service, const Json&) {
  co_return co_await loops::remote_wipe(service);
}

asio::awaitable<CommandResult> set_update(std::shared_ptr<Service> service, const Json& args) {
  const std::optional<bool> enabled = args::arg_bool(args, "enabled");
  const Json* url = args::find(args, "url");
  // The check runs under the settings' lock; a refused address writes
  // nothing (a change of `enabled` then stays in memory only).
  auto change = [&](Settings& settings) -> SettingsChange<CommandResult> {
    if (enabled) settings.update_check = *enabled;
    if (url) {
      std::string trimmed = url->is_string() ? trim_unicode(url->get<std::string>()) : "";
      if (trimmed.empty()) {
        settings.update_url.reset();
      } else {
        auto checked = diagnostics::update_base_url(trimmed);
        if (!checked) return {false, checked.error()};
        settings.update_url = std::move(trimmed);
      }
    }
    Json reply = {{"enabled", settings.update_check},
                  {"url", settings.update_url ? Json(*settings.update_url) : Json(nullptr)}};
    return {true, std::move(reply)};
  };
  auto changed = co_await service->change_settings(std::move(change));
  if (!changed) co_return changed.error();
  co_return std::move(changed).value();
}

// Where an update comes from: the update address and what this build
// fetches.
struct UpdateTarget {
  boost::urls::url base;
  diagnostics::UpdateBuild build;
};

// The address (the request's `url` text, an empty one meaning the built-in
// default, else the setting) must be usable; then a build without a package
// kind names the store.
asio::awaitable<Result<UpdateTarget>> update_target(Service& service, const Json& args) {
  std::string address;
  if (auto given = args::arg_str(args, "url")) {
    address = std::move(*given);
  } else {
    auto settings = co_await service.settings().read();
    address = settings->update_url.value_or("");
  }
  auto checked = diagnostics::update_base_url(address);
  if (!checked) co_return checked.error();
  std::optional<diagnostics::UpdateBuild> build;
  if (service.hooks().update_build) build = service.hooks().update_build();
  if (!build) co_return CoreError::message(std::string(kStoreUpdates));
  co_return UpdateTarget{std::move(checked).value(), std::move(*build)};
}

// The newer package the catalogue offers, or none; with the HTTP client it
// was read through.
struct Offer {
  std::shared_ptr<transport::HttpTransport> http;
  std::optional<diagnostics::UpdateInfo> info;
};

asio::awaitable<Result<Offer>> update_offer(const UpdateTarget& target) {
  auto http = diagnostics::plain_http_client();
  if (!http) co_return http.error();
  Offer offer{std::move(http).value(), std::nullopt};
  std::string current(app_version());
  auto info = co_await diagnostics::fetch_update_catalogue(*offer.http, target.base,
                                                           target.build.kind, std::move(current));
  if (!info) co_return info.error();
  offer.info = std::move(info).value();
  co_return offer;
}

asio::awaitable<CommandResult> update_check(std::shared_ptr<Service> service, const Json& args) {
  auto target = co_await update_target(*service, args);
  if (!target) co_return target.error();
  auto offer = co_await update_offer(*target);
  if (!offer) co_return offer.error();
  Json reply = {{"available", false}, {"current", std::string(app_version())}};
  if (const auto& info = offer->info) {
    reply["available"] = true;
    reply["file"] = info->file;
    reply["url"] = info->url;
    reply["version"] = info->version;
  }
  co_return reply;
}

// Deletes each file directly inside `folder`; whatever cannot be listed or
// deleted stays, sub-folders too. Blocking.
void empty_updates_folder(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_directory(kind)) continue;
    std::error_code removed;
    fs::remove(it->path(), removed);
  }
}

// The folder holds the last verified package only: it is emptied once a
// newer version is known, before the download.
asio::awaitable<CommandResult> update_download(std::shared_ptr<Service> service, const Json& args) {
  auto target = co_await update_target(*service, args);
  if (!target) co_return target.error();
  auto offer = co_await update_offer(*target);
  if (!offer) co_return offer.error();
  if (!offer->info) co_return CoreError::message("Новой версии нет");
  const diagnostics::UpdateInfo info = *offer->info;

  const fs::path folder = service->data_dir() / "updates";
  auto empty = [folder] { empty_updates_folder(folder); };
  co_await runtime::spawn_blocking(std::move(empty));
  auto kept = co_await diagnostics::download_update(
      *offer->http, info, folder, target->build.public_key, target->build.context);
  if (!kept) co_return kept.error();
  co_await journal_push(*service, "update", "Скачано обновление " + info.version);
  co_return Json{{"file", info.file}, {"path", kept->string()}, {"version", info.version}};
}

constexpr Command kCommands[] = {
    {"doctor", &doctor_cmd},         {"support_report", &support_report},
    {"wipe_test", &wipe_test},       {"set_update", &set_update},
    {"update_check", &update_check}, {"update_download", &update_download},
};

}  // namespace

std::span<const Command> diagnostics_commands() { return kCommands; }

}  // namespace bm
