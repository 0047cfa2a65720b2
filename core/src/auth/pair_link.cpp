/*
 * Turns a text into a pairing code and, where the text names one, a server. Text without "://" is
 * judged by its prefix and length alone. Anything else must parse as a URI and carry a non-empty
 * code before scheme, host and path decide which link form it is.
 */
#include "auth/pair_link.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "auth/form_query.h"
#include "encoding/ascii_case.h"
#include "encoding/text_trim.h"

namespace bm::auth {
namespace {}  // namespace

Result<PairLink> parse_pair_link(std::string_view input) {
  std::string_view text = trim_ascii(input);
  if (text.empty()) return CoreError::message("пустой код подключения");
  if (text.find("://") == std::string_view::npos) {
    if (text.size() >= 9 && text.substr(0, kPairCodePrefix.size()) == kPairCodePrefix) {
      return PairLink{std::string(text), std::nullopt};
    }
    return CoreError::message("это не код подключения из QR");
  }
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return CoreError::message("ссылка не разобралась: " + parsed.error().message());
  const boost::urls::url_view& url = *parsed;

  FormPairs pairs = form_pairs(url.encoded_query());
  const std::string* code = last_value(pairs, "code");
  if (code == nullptr || code->empty()) return CoreError::message("в ссылке нет кода подключения");

  std::string scheme = ascii_lower(url.scheme());
  std::string host = ascii_lower(url.host());
  if (scheme == "https" && url.encoded_path() == "/client-pair") {
    std::string server = "https://" + host;
    // A written-out port 443 is dropped, so host h with or without it gives the same server text,
    // while port 8443 is kept as ":8443".
    if (url.has_port() && !url.port().empty() && url.port_number() != 443) {
      server += ":" + std::string(url.port());
    }
    return PairLink{*code, server};
  }
  if (scheme == "brimsel" && host == "pair") {
    const std::string* server = last_value(pairs, "server");
    // A link without a server still succeeds; the caller sees nullopt.
    return PairLink{*code, server ? std::optional<std::string>(*server) : std::nullopt};
  }
  return CoreError::message("это не ссылка подключения Brimsel");
}

}  // namespace bm::auth
