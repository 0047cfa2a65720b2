/*
 * Turns address text into parsed URLs and applies the rules for servers and proxies. parse_url
 * first rewrites non-ASCII text into ASCII, then parses, then asks authority_fault about what the
 * parser let through; check_server_url works on an address that is already parsed. parse_proxy_url
 * shares the parser and authority_fault but does no ASCII conversion, so a proxy address with
 * non-ASCII text is reported as unreadable. Its errors for unreadable text go through
 * unreadable_proxy, which removes the login part before the text is shown.
 */
#include "transport/address.h"

#include <unicode/uidna.h>

#include <boost/url/parse.hpp>
#include <string>

#include "encoding/ascii_case.h"
#include "encoding/text_trim.h"

namespace bm::transport {
namespace {

namespace urls = boost::urls;

bool has_non_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// The ASCII form of a domain name by UTS #46 (non-transitional), or none.
std::optional<std::string> idna_to_ascii(std::string_view host) {
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // Room for the ASCII form, which can be longer than the UTF-8 input: a host of 12 bytes gets
  // 112. Were it still too small, ICU would set a failure status and the host would be refused.
  std::string out(host.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t n = uidna_nameToASCII_UTF8(idna, host.data(), static_cast<int32_t>(host.size()),
                                     out.data(), static_cast<int32_t>(out.size()), &info, &status);
  // Closed before the result is judged, so the handle is released on success and on failure.
  uidna_close(idna);
  // ICU reports faults of the name itself in info.errors while the status may still be a success,
  // so both are tested.
  if (U_FAILURE(status) || info.errors != 0) return std::nullopt;
  out.resize(static_cast<size_t>(n));
  return out;
}

// Appends to `out`, writing bytes from 0x80 up as escapes: "п" (D0 BF) becomes "%D0%BF". A "%"
// already in the text is ASCII and passes through, so existing escapes are not encoded twice.
void percent_encode_high(std::string_view s, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
}

// Rewrites an address with non-ASCII text into the ASCII form that the URI
// parser accepts: the host through IDNA, the rest percent-encoded.
std::optional<std::string> asciify(std::string_view text) {
  size_t scheme_end = text.find("://");
  // Without "://" there is no host to pick out; the text is only made ASCII and the parser decides
  // about it.
  if (scheme_end == std::string_view::npos) {
    std::string out;
    percent_encode_high(text, out);
    return out;
  }
  size_t auth_begin = scheme_end + 3;
  size_t auth_end = text.find_first_of("/?#", auth_begin);
  if (auth_end == std::string_view::npos) auth_end = text.size();
  std::string_view authority = text.substr(auth_begin, auth_end - auth_begin);
  // The last "@" ends the user part, and that part keeps its "@" so that the pieces can be joined
  // again unchanged.
  size_t at = authority.rfind('@');
  std::string_view userinfo =
      at == std::string_view::npos ? std::string_view() : authority.substr(0, at + 1);
  std::string_view hostport = at == std::string_view::npos ? authority : authority.substr(at + 1);
  std::string_view host = hostport;
  std::string_view port;
  // A bracketed IPv6 literal has colons of its own, so it is not split and its port stays attached
  // to it.
  if (!hostport.empty() && hostport.front() != '[') {
    size_t colon = hostport.rfind(':');
    if (colon != std::string_view::npos) {
      host = hostport.substr(0, colon);
      // The port keeps its colon: "узел:8443" splits into "узел" and ":8443".
      port = hostport.substr(colon);
    }
  }
  std::string out(text.substr(0, auth_begin));
  percent_encode_high(userinfo, out);
  if (has_non_ascii(host)) {
    auto ascii = idna_to_ascii(host);
    // A host that IDNA refuses fails the whole address; percent-encoding it instead would produce
    // a different name.
    if (!ascii) return std::nullopt;
    out += *ascii;
  } else {
    out += host;
  }
  out += port;
  percent_encode_high(text.substr(auth_end), out);
  return out;
}

bool is_loopback_host(const urls::url_view& u) {
  switch (u.host_type()) {
    case urls::host_type::ipv4:
      return u.host_ipv4_address().to_bytes()[0] == 127;
    case urls::host_type::ipv6:
      return u.host_ipv6_address().is_loopback();
    case urls::host_type::name:
      return ascii_lower(u.encoded_host()) == "localhost";
    default:
      return false;
  }
}

// The URI parser stops early at an authority it can half read: "127.0.0.1.x"
// gives the IPv4 host 127.0.0.1 followed by the path ".x", and "h:99x" the port
// 99 followed by "x". A path after an authority must start with "/"; anything
// else means the authority was not what the text says, and is refused.
std::optional<std::string> authority_fault(const urls::url_view& u) {
  // An address without an authority has no host or port to check here.
  if (!u.has_authority()) return std::nullopt;
  std::string_view path = u.encoded_path();
  if (!path.empty() && path.front() != '/') return std::string("недопустимое имя узла или порт");
  if (u.has_port() && !u.port().empty()) {
    std::string_view port = u.port();
    // The length is tested first, which keeps the number small enough for stoul. "65535" passes,
    // "65536" fails by value and "000080" fails by its six digits.
    if (port.size() > 5 || std::stoul(std::string(port)) > 65535) {
      return std::string("недопустимый номер порта");
    }
  }
  return std::nullopt;
}

bool proxy_parses(std::string_view text) {
  auto parsed = urls::parse_absolute_uri(text);
  return parsed && !authority_fault(*parsed);
}

// A proxy address never holds an "@" but to put a user name and password in
// front of the host. An unreadable address is named without that part: its
// text would put the password in the log and the support report.
CoreError unreadable_proxy(std::string_view text) {
  const std::string prefix = "адрес прокси не разобрался: ";
  // The last "@" is taken, so a password that itself contains "@" is removed whole.
  size_t at = text.rfind('@');
  if (at == std::string_view::npos) return CoreError::message(prefix + std::string(text));
  size_t scheme_end = text.find("://");
  size_t start = scheme_end == std::string_view::npos || scheme_end > at ? 0 : scheme_end + 3;
  std::string without_user(text.substr(0, start));
  without_user += text.substr(at + 1);
  // If the rest parses, the fault lay in the login part, and the message says where a login
  // belongs without showing any of the address.
  if (proxy_parses(trim_ascii(without_user))) {
    return CoreError::message(prefix +
                              "логин и пароль прокси вводятся отдельными полями, не в адресе");
  }
  return CoreError::message(prefix + without_user + " (логин и пароль не показаны)");
}

}  // namespace

Result<urls::url> parse_url(std::string_view text) {
  // Declared outside the block because `text` and the parsed view point into it until `u` takes
  // its own copy.
  std::string ascii;
  if (has_non_ascii(text)) {
    auto converted = asciify(text);
    if (!converted) return CoreError::bad_url("недопустимое имя узла");
    ascii = std::move(*converted);
    text = ascii;
  }
  auto parsed = urls::parse_absolute_uri(text);
  if (!parsed) return CoreError::bad_url(parsed.error().message());
  // A successful parse is not enough: the parser can take a broken host or port for a shorter one
  // followed by a path.
  if (auto fault = authority_fault(*parsed)) return CoreError::bad_url(*fault);
  urls::url u(*parsed);
  u.normalize_scheme();
  // Only names are put into lower case here; IP literals keep the spelling they came with.
  if (u.host_type() == urls::host_type::name) {
    u.set_encoded_host(ascii_lower(u.encoded_host()));
  }
  return u;
}

Status check_server_url(const urls::url_view& address) {
  // Lowered here as well, so the check does not depend on the address having come from parse_url.
  std::string scheme = ascii_lower(address.scheme());
  if (scheme == "http") {
    // Without an authority there is no host to recognise as local, so plain http is refused and
    // the message ends with an empty host.
    if (!address.has_authority() || !is_loopback_host(address)) {
      std::string host = address.has_authority() ? ascii_lower(address.encoded_host()) : "";
      return CoreError::bad_url("без TLS допускается только 127.0.0.1, а не " + host);
    }
  } else if (scheme != "https") {
    return CoreError::bad_url("схема " + scheme + " не поддерживается");
  }
  if (address.has_userinfo()) {
    return CoreError::bad_url("логин и пароль не указываются в адресе сервера");
  }
  return {};
}

Result<urls::url> parse_proxy_url(std::string_view text) {
  std::string_view trimmed = trim_ascii(text);
  auto parsed = urls::parse_absolute_uri(trimmed);
  // The untrimmed text is passed on, so the message echoes what was typed.
  if (!parsed || authority_fault(*parsed)) return unreadable_proxy(text);
  urls::url u(*parsed);
  u.normalize_scheme();
  std::string scheme(u.scheme());
  if (scheme != "http" && scheme != "https" && scheme != "socks5" && scheme != "socks5h") {
    return CoreError::message("адрес прокси должен начинаться с http://, https:// или socks5://");
  }
  bool has_host = u.has_authority() && !u.encoded_host().empty();
  bool has_port = u.has_port() && !u.port().empty();
  // The default port is written into the URL, 80 for http and 443 for https, so callers find it
  // explicit. The socks schemes get none and fail below when the port is missing.
  if (!has_port && (scheme == "http" || scheme == "https")) {
    u.set_port(scheme == "http" ? "80" : "443");
    has_port = true;
  }
  if (!has_host || !has_port) return CoreError::message("в адресе прокси нет имени или порта");
  // A login in an otherwise readable address is refused with a fixed text that does not repeat the
  // address.
  if (u.has_userinfo()) {
    return CoreError::message("логин и пароль прокси вводятся отдельными полями, не в адресе");
  }
  if (u.host_type() == urls::host_type::name) {
    u.set_encoded_host(ascii_lower(u.encoded_host()));
  }
  return u;
}

}  // namespace bm::transport
