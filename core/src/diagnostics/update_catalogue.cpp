/*
 * Turns the text of an update address into a URL, reads the folder page behind it and picks the
 * newest package that has a signature file beside it. fetch_update_catalogue drives the search:
 * pick_update_package takes the names from catalogue_links, filters them through
 * update_package_version and ranks them, and version_newer then compares the winner with the
 * running version. Ranking and comparing treat missing version parts differently, so the two
 * orderings are not interchangeable. The functions share no state; everything passes through
 * arguments and results.
 */
#include "diagnostics/update_catalogue.h"

#include <boost/url/parse.hpp>
#include <charconv>

#include "encoding/text_trim.h"
#include "encoding/utf8.h"
#include "transport/address.h"
#include "version/version.h"

namespace asio = boost::asio;

namespace bm::diagnostics {

namespace {

// Gives -1 for anything but a hex digit, which percent_decode uses to leave a malformed escape as
// it stands.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A form value's decoding without turning "+" into a blank.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after the percent sign. "%2B" becomes "+", while "%2" and "%zz" are
    // copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  // Escapes can spell bytes that are not valid UTF-8, so the check has to come after decoding.
  return utf8_lossy(out);
}

// Accepts "1.2.3" and "7", but not "", ".1", "1." or "1..2". Signs and letters are refused too,
// although version_numbers itself would tolerate them.
bool valid_version(std::string_view v) {
  if (v.empty() || v.front() == '.' || v.back() == '.') return false;
  char prev = 0;
  for (char c : v) {
    if (c == '.') {
      if (prev == '.') return false;
    } else if (c < '0' || c > '9') {
      return false;
    }
    prev = c;
  }
  return true;
}

// Part by part from the left; a list that begins the other is smaller.
bool numbers_greater(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] > b[i];
  }
  return a.size() > b.size();
}

}  // namespace

std::string_view package_ending(UpdatePackageKind kind) {
  switch (kind) {
    case UpdatePackageKind::Apk:
      return ".apk";
    case UpdatePackageKind::Dmg:
      return ".dmg";
    case UpdatePackageKind::WindowsZip:
      return "-windows-x64.zip";
  }
  // Reached only by a value that is none of the enumerators.
  return ".apk";
}

std::optional<UpdatePackageKind> build_package_kind() { return std::nullopt; }

Result<boost::urls::url> update_base_url(std::string_view text) {
  std::string address = trim_unicode(text);
  if (address.empty()) address = std::string(kDefaultUpdateUrl);
  if (address.back() != '/') address += '/';
  auto parsed = boost::urls::parse_absolute_uri(address);
  if (!parsed) return CoreError::message("адрес обновлений: " + parsed.error().message());
  boost::urls::url url(*parsed);
  auto allowed = transport::check_server_url(url);
  if (!allowed) return std::move(allowed).error();
  return url;
}

std::vector<std::string> catalogue_links(std::string_view page) {
  std::vector<std::string> names;
  constexpr std::string_view kHref = "href=\"";
  size_t pos = 0;
  for (;;) {
    size_t at = page.find(kHref, pos);
    if (at == std::string_view::npos) break;
    size_t start = at + kHref.size();
    size_t end = page.find('"', start);
    if (end == std::string_view::npos) break;
    // The search goes on from the closing quote, so each round moves forward and the loop ends. An
    // href whose quote is never closed ends it as well.
    pos = end;
    std::string_view value = page.substr(start, end - start);
    // The cut comes before the folder test, so "dir/?sort=name" is seen as "dir/" and skipped.
    // Both come before decoding, so an escaped "?" or "/" does not split a name.
    size_t cut = value.find_first_of("?#");
    if (cut != std::string_view::npos) value = value.substr(0, cut);
    if (value.empty() || value.back() == '/') continue;
    size_t slash = value.rfind('/');
    if (slash != std::string_view::npos) value.remove_prefix(slash + 1);
    size_t amp = value.find('&');
    if (amp != std::string_view::npos) value = value.substr(0, amp);
    std::string name = percent_decode(value);
    bool seen = false;
    // Compares decoded names, so "a%2Bb" and "a+b" count as one link and the first position on the
    // page is kept.
    for (const auto& n : names) seen = seen || n == name;
    if (!seen) names.push_back(std::move(name));
  }
  return names;
}

std::optional<std::string> update_package_version(UpdatePackageKind kind, std::string_view name) {
  constexpr std::string_view kPrefix = "Brimsel-";
  std::string_view ending = package_ending(kind);
  // Leaves at least one character for the version and keeps prefix and ending from overlapping, so
  // the length computed below cannot wrap around. "Brimsel-1.4.apk" has 15 characters, 8 of prefix
  // and 4 of ending, which leaves "1.4".
  if (name.size() <= kPrefix.size() + ending.size()) return std::nullopt;
  if (name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  if (name.substr(name.size() - ending.size()) != ending) return std::nullopt;
  std::string_view version =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - ending.size());
  if (!valid_version(version)) return std::nullopt;
  return std::string(version);
}

// Yields one number more than there are dots, so even an empty text gives {0}. "1..3" gives {1, 0,
// 3} and "1.x" gives {1, 0}.
std::vector<uint64_t> version_numbers(std::string_view version) {
  std::vector<uint64_t> out;
  size_t start = 0;
  for (;;) {
    size_t dot = version.find('.', start);
    std::string_view part =
        version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    uint64_t value = 0;
    bool digits = !part.empty();
    for (char c : part) digits = digits && c >= '0' && c <= '9';
    if (digits) {
      auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
      // Digits alone can still exceed 64 bits; such a part becomes 0 and does not fail the whole
      // version.
      if (ec != std::errc() || ptr != part.data() + part.size()) value = 0;
    }
    out.push_back(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Pads the shorter version with zeros: "1.10" is newer than "1.9" because 10 > 9, while "1.2.0" is
// not newer than "1.2". Equal versions give false, so a build is never offered its own version.
bool version_newer(std::string_view a, std::string_view b) {
  auto x = version_numbers(a);
  auto y = version_numbers(b);
  size_t n = std::max(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    uint64_t p = i < x.size() ? x[i] : 0;
    uint64_t q = i < y.size() ? y[i] : 0;
    if (p != q) return p > q;
  }
  return false;
}

std::optional<std::pair<std::string, std::string>> pick_update_package(std::string_view page,
                                                                       UpdatePackageKind kind) {
  auto names = catalogue_links(page);
  std::optional<std::pair<std::string, std::string>> best;
  std::vector<uint64_t> best_numbers;
  for (const auto& name : names) {
    auto version = update_package_version(kind, name);
    if (!version) continue;
    bool signed_too = false;
    // The signature must be listed under the exact package name plus ".sig"; a package without one
    // is passed over even if it is the newest.
    for (const auto& n : names) signed_too = signed_too || n == name + ".sig";
    if (!signed_too) continue;
    auto numbers = version_numbers(*version);
    // Only a strictly greater best holds its place, so on a tie the later name replaces it.
    if (best && numbers_greater(best_numbers, numbers)) continue;
    best.emplace(*version, name);
    best_numbers = std::move(numbers);
  }
  return best;
}

Result<std::shared_ptr<transport::HttpTransport>> plain_http_client() {
  transport::TransportConfig config;
  config.user_agent = "Brimsel/" + std::string(app_version());
  config.proxy = transport::ProxyMode::system();
  return transport::make_transport(config);
}

std::string status_text(unsigned status) {
  const char* reason = "";
  switch (status) {
    case 301:
      reason = "Moved Permanently";
      break;
    case 302:
      reason = "Found";
      break;
    case 304:
      reason = "Not Modified";
      break;
    case 307:
      reason = "Temporary Redirect";
      break;
    case 400:
      reason = "Bad Request";
      break;
    case 401:
      reason = "Unauthorized";
      break;
    case 403:
      reason = "Forbidden";
      break;
    case 404:
      reason = "Not Found";
      break;
    case 410:
      reason = "Gone";
      break;
    case 429:
      reason = "Too Many Requests";
      break;
    case 500:
      reason = "Internal Server Error";
      break;
    case 502:
      reason = "Bad Gateway";
      break;
    case 503:
      reason = "Service Unavailable";
      break;
    case 504:
      reason = "Gateway Timeout";
      break;
    default:
      break;
  }
  std::string out = std::to_string(status);
  // A status outside the table is given as the bare number, with no trailing blank.
  if (*reason) out += std::string(" ") + reason;
  return out;
}

asio::awaitable<Result<std::optional<UpdateInfo>>> fetch_update_catalogue(
    transport::HttpTransport& http, const boost::urls::url& base, UpdatePackageKind kind,
    std::string current) {
  transport::HttpRequest request;
  request.url = std::string(base.buffer());
  auto answer = co_await http.send(std::move(request));
  if (!answer) co_return std::move(answer).error();
  if (answer->status() < 200 || answer->status() > 299) {
    co_return CoreError::message("каталог обновлений ответил " + status_text(answer->status()));
  }
  auto body = co_await answer->read_all();
  if (!body) co_return std::move(body).error();
  std::string page =
      utf8_lossy(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
  auto chosen = pick_update_package(page, kind);
  // An empty optional is a success meaning there is nothing to install, and covers both a page
  // without a suitable package and one that offers nothing newer.
  if (!chosen || !version_newer(chosen->first, current)) co_return std::optional<UpdateInfo>();
  UpdateInfo info;
  info.version = chosen->first;
  info.file = chosen->second;
  // The first pass fills info.url, the second info.sig_url from the same name with ".sig" added.
  for (int i = 0; i < 2; ++i) {
    std::string name = info.file + (i == 0 ? "" : ".sig");
    std::string encoded;
    // The byte must be unsigned: the shift below picks a table index, and a negative char would
    // point before the table. A blank, 0x20, becomes "%20" from digits 2 and 0. Names that passed
    // update_package_version hold plain characters only and come through unchanged.
    for (unsigned char c : name) {
      bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '.' || c == '_' || c == '~' || c == '+';
      if (plain) {
        encoded += static_cast<char>(c);
      } else {
        static const char* kHex = "0123456789ABCDEF";
        encoded += '%';
        encoded += kHex[c >> 4];
        encoded += kHex[c & 15];
      }
    }
    auto reference = boost::urls::parse_relative_ref(encoded);
    if (!reference) co_return CoreError::message(reference.error().message());
    boost::urls::url joined;
    // Works on base, which has to end in "/" as update_base_url leaves it, for the file to land
    // inside that folder.
    auto resolved = boost::urls::resolve(base, *reference, joined);
    if (!resolved) co_return CoreError::message(resolved.error().message());
    (i == 0 ? info.url : info.sig_url) = std::string(joined.buffer());
  }
  co_return std::optional<UpdateInfo>(std::move(info));
}

}  // namespace bm::diagnostics
