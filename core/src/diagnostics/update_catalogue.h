#pragma once

// Finding an update: the update address, the catalogue page of the update
// server's folder, the package names of a build's kind and their versions.

#include <boost/asio/awaitable.hpp>
#include <boost/url/url.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/result.h"
#include "transport/http_transport.h"
#include "version/version.h"

namespace bm::diagnostics {

// The package kind of a build and the ending of its package names.
enum class UpdatePackageKind {
  Apk,         // ".apk"
  Dmg,         // ".dmg"
  WindowsZip,  // "-windows-x64.zip"
};

std::string_view package_ending(UpdatePackageKind kind);

// This build's kind: none on Aurora OS and Linux, where updates come from
// the application store.
std::optional<UpdatePackageKind> build_package_kind();

// The address of the update server's folder that a build uses by default,
// the signer's Ed25519 public key (standard base64) and the 19-byte context
// of its signatures.
inline constexpr std::string_view kDefaultUpdateUrl = kUpdateServerUrl;
inline constexpr std::string_view kUpdatePublicKey = "FYG/tMQ4nyWrKp1xBJqNJIJMT237p8wgx6ILXpMGwaA=";
inline constexpr std::string_view kUpdateContext = "brimsel-update-v1.0";

// What a build with a package kind fetches its updates as: the kind, the
// signer's public key and the context of its signatures.
struct UpdateBuild {
  UpdatePackageKind kind = UpdatePackageKind::Apk;
  std::string public_key = std::string(kUpdatePublicKey);
  std::string context = std::string(kUpdateContext);
};

// The chosen package.
struct UpdateInfo {
  std::string version;
  std::string file;
  std::string url;      // the update address joined with `file`
  std::string sig_url;  // the same with `file` + ".sig"
};

// The update address of a text: trimmed (empty: the built-in default), a
// "/" appended unless it ends in one, parsed as an absolute URL (Message
// "адрес обновлений: {}" with the parser's text) and passed through
// check_server_url (https, or http to a local host).
Result<boost::urls::url> update_base_url(std::string_view text);

// The file names the page links to, in page order without repeats: each
// double-quoted href value cut at "?" or "#", folders ("/" at the end) and
// empty values skipped, its last path segment percent-decoded ("+" stays).
std::vector<std::string> catalogue_links(std::string_view page);

// The version of a package name of that kind ("Brimsel-" + digits and
// single dots + ending), or none.
std::optional<std::string> update_package_version(UpdatePackageKind kind, std::string_view name);

// The version's parts; a part that is empty, not digits or too large for
// 64 bits counts as 0 (one leading "+" allowed).
std::vector<uint64_t> version_numbers(std::string_view version);

// Whether `a` is newer than `b`, missing parts counting as 0.
bool version_newer(std::string_view a, std::string_view b);

// The newest package of the kind that the page lists together with its
// ".sig" (equal versions: the later on the page): its version and name.
std::optional<std::pair<std::string, std::string>> pick_update_package(std::string_view page,
                                                                       UpdatePackageKind kind);

// GET the catalogue at `base` and pick a package newer than `current`; none
// when there is none. A transport failure is its Network error, a status
// outside 2xx Message "каталог обновлений ответил {}".
boost::asio::awaitable<Result<std::optional<UpdateInfo>>> fetch_update_catalogue(
    transport::HttpTransport& http, const boost::urls::url& base, UpdatePackageKind kind,
    std::string current);

// A fresh HTTP transport for the update server: user agent
// "Brimsel/{version}", the proxy of the environment, no organisation
// certificates, the default time limits; or the error of building it.
Result<std::shared_ptr<transport::HttpTransport>> plain_http_client();

// "404 Not Found": the status and its standard reason phrase.
std::string status_text(unsigned status);

}  // namespace bm::diagnostics
