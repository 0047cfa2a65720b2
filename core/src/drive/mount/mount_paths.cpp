/*
 * Works out where the drive appears on the desktop and whether a local path belongs to it.
 * DesktopEnv::current takes a snapshot of the environment and the other functions work from their
 * arguments, so they share no state and need no order of calls. The gvfs helpers both want an
 * absolute runtime folder: gvfs_mounted then looks for its gvfs folder in the mount table, while
 * gvfs_dav_folder builds a name from the address alone. relative_to_drive resolves both of its
 * paths through canonical_or_parent before it compares them.
 */
#include "drive/mount/mount_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <boost/url/parse.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "encoding/utf8.h"

namespace bm::drive {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// A relative or empty value counts as unset, since paths built from it would depend on the working
// directory.
std::optional<fs::path> runtime_folder(const DesktopEnv& env) {
  if (!env.runtime_dir) return std::nullopt;
  fs::path dir(*env.runtime_dir);
  if (!dir.is_absolute()) return std::nullopt;
  return dir;
}

CoreError lookup_error(std::string code, std::string message) {
  api::ErrorDetail detail;
  detail.code = std::move(code);
  detail.message = std::move(message);
  return CoreError::api(std::move(detail), 404);
}

}  // namespace

DesktopEnv DesktopEnv::current() {
  DesktopEnv env;
  if (auto home = env_text("HOME"); home && !home->empty()) {
    env.home = std::move(home);
  } else {
    // sysconf gives -1 when the system states no limit, and 16384 bytes are used then. If the
    // record does not fit, getpwuid_r fails and home stays unset.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A return of 0 with a null result means that the account has no entry, hence both tests.
    // pw_dir points into buffer, so it is copied into a string before the buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir) {
      env.home = std::string(found->pw_dir);
    }
  }
  env.runtime_dir = env_text("XDG_RUNTIME_DIR");
  return env;
}

Result<fs::path> home_join(const DesktopEnv& env, const fs::path& relative) {
  if (!env.home || env.home->empty()) return CoreError::message("нет домашнего каталога");
  return fs::path(*env.home) / relative;
}

Result<fs::path> mount_point(const Settings& settings, const DesktopEnv& env) {
  if (settings.mount_point) return fs::path(*settings.mount_point);
  if (settings.instance.empty() || settings.instance == "default") {
    return home_join(env, settings.volume_name);
  }
  return home_join(env, settings.volume_name + "-" + settings.instance);
}

Result<std::string> dav_uri(std::string_view url) {
  constexpr std::string_view kHttp = "http://";
  if (!url.starts_with(kHttp)) {
    return CoreError::message("неожиданный адрес диска: " + std::string(url));
  }
  return "dav://" + std::string(url.substr(kHttp.size()));
}

bool gvfs_mounted(const DesktopEnv& env) {
  auto runtime = runtime_folder(env);
  if (!runtime) return false;
  const std::string wanted = utf8_lossy((*runtime / "gvfs").native());
  std::ifstream in(env.mountinfo);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // Fields are split at single spaces, so the fifth one is what follows
    // the fourth space.
    size_t start = 0;
    // In "36 25 0:31 / /run/user/1000/gvfs rw" the four steps leave start at
    // "/run/user/1000/gvfs". A line with fewer fields leaves npos and is skipped.
    for (int field = 1; field < 5 && start != std::string::npos; ++field) {
      size_t space = line.find(' ', start);
      start = space == std::string::npos ? space : space + 1;
    }
    if (start == std::string::npos) continue;
    size_t end = line.find(' ', start);
    // The whole field has to be equal, so a mount somewhere below the gvfs folder does not count.
    if (line.compare(start, end == std::string::npos ? std::string::npos : end - start, wanted) ==
        0) {
      return true;
    }
  }
  return false;
}

std::optional<fs::path> gvfs_dav_folder(std::string_view url, const DesktopEnv& env) {
  auto runtime = runtime_folder(env);
  if (!runtime) return std::nullopt;
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || !parsed->has_authority() || parsed->host().empty()) return std::nullopt;
  // Zero stands for "no port known", so an explicit port 0 is refused as well. An empty port after
  // the colon takes the default of the scheme.
  uint16_t port = 0;
  if (parsed->has_port() && !parsed->port().empty()) {
    port = parsed->port_number();
  } else if (parsed->scheme() == "http") {
    port = 80;
  } else if (parsed->scheme() == "https") {
    port = 443;
  }
  if (port == 0) return std::nullopt;
  std::string name = "dav:host=" + std::string(parsed->encoded_host()) +
                     ",port=" + std::to_string(port) + ",ssl=false";
  std::string path(parsed->encoded_path());
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (!path.empty()) {
    name += ",prefix=";
    for (char c : path) {
      if (c == '/') {
        name += "%2F";
      } else {
        name += c;
      }
    }
  }
  return *runtime / "gvfs" / name;
}

// Any failure of canonical, not just a missing entry, drops the last component and tries the
// parent; the names are put back as the recursion returns. If /m/link points to /data, a missing
// /m/link/new.txt becomes /data/new.txt. A root, or a path without a parent or file name, ends the
// recursion.
fs::path canonical_or_parent(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (!ec) return canonical;
  if (path.has_parent_path() && path.has_filename() && path.parent_path() != path) {
    return canonical_or_parent(path.parent_path()) / path.filename();
  }
  return path;
}

std::optional<std::vector<std::string>> relative_to_drive(const fs::path& base,
                                                          const fs::path& path) {
  const fs::path from = canonical_or_parent(base);
  const fs::path to = canonical_or_parent(path);
  auto b = from.begin();
  auto p = to.begin();
  // Components are compared whole, so base /m accepts /m/a but not /mx/a. A path shorter than the
  // base reaches its end first and gives none.
  for (; b != from.end(); ++b, ++p) {
    // A trailing separator of the base shows as an empty last component.
    if (b->empty() && std::next(b) == from.end()) break;
    if (p == to.end() || *p != *b) return std::nullopt;
  }
  std::vector<std::string> components;
  for (; p != to.end(); ++p) {
    const std::string& part = p->native();
    if (part.empty() || part == ".") continue;
    // canonical_or_parent appends a missing tail unresolved, so ".." can still occur here and
    // could lead back out of the base.
    if (part == ".." || *p == to.root_directory() || *p == to.root_name()) return std::nullopt;
    components.push_back(utf8_lossy(part));
  }
  return components;
}

CoreError not_on_disk_error(std::string_view path) {
  return lookup_error("not_on_disk",
                      std::string(path) + " не на диске Brimsel и не в папке синхронизации");
}

CoreError not_on_server_error(std::string_view name) {
  return lookup_error(
      "not_on_server",
      "«" + std::string(name) + "» нет на сервере: файл ещё не загружен или переименован");
}

}  // namespace bm::drive
