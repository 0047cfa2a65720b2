/*
 * Turns a TransportConfig into checked engine settings and hands out clients that share the
 * engines made from them. build_http_client checks the user agent, the proxy and the extra
 * certificates in that order, stops at the first failure, and creates the engine for ordinary
 * calls last. Copies of a client point at one Pools, so a long-poll engine made through one copy
 * serves them all. execute picks the engine by the request's long_poll flag and leaves the sending
 * to it.
 */
#include "transport/http_client.h"

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <sstream>

#include "transport/address.h"
#include "transport/curl_engine.h"
#include "transport/network_error.h"

namespace bm::transport {
namespace {

constexpr const char* kFallbackRootStore = "/etc/ssl/certs/ca-certificates.crt";

CoreError build_failure(std::string text) {
  HttpFailure f;
  f.text = std::move(text);
  return network_error(f);
}

// The path of the system's root store that libcurl was built to use.
std::string root_store_path() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  // The age is tested before cainfo is read: a libcurl older than the headers returns a struct
  // without that field.
  if (info != nullptr && info->age >= CURLVERSION_NINTH && info->cainfo != nullptr) {
    return info->cainfo;
  }
  return kFallbackRootStore;
}

bool tls_accepts_pem(const std::string& pem) {
  // The BIO reads pem's own memory without copying it, so pem must outlive the BIO.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return false;
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (cert == nullptr) return false;
  X509_free(cert);
  return true;
}

}  // namespace

Result<HttpClient> build_http_client(const TransportConfig& config) {
  detail::ClientSettings s;
  s.user_agent = config.user_agent.value_or(kDefaultUserAgent);
  if (!valid_header_value(s.user_agent)) {
    return build_failure("недопустимое значение заголовка User-Agent");
  }
  s.connect_timeout = config.connect_timeout.value_or(kDefaultConnectTimeout);
  s.timeout = config.timeout;
  s.proxy = config.proxy;
  if (auto* url = std::get_if<ProxyMode::Url>(&s.proxy.mode)) {
    auto parsed = parse_proxy_url(url->url);
    if (!parsed.ok()) return std::move(parsed).error();
    url->url = std::string(parsed->buffer());
    CURLU* cu = curl_url();
    // CURLU_NON_SUPPORT_SCHEME lets a scheme this libcurl does not support pass the parser, so the
    // scheme alone is no reason for refusal here.
    CURLUcode rc = curl_url_set(cu, CURLUPART_URL, url->url.c_str(), CURLU_NON_SUPPORT_SCHEME);
    curl_url_cleanup(cu);
    if (rc != CURLUE_OK) return CoreError::message(std::string("прокси: ") + curl_url_strerror(rc));
  }
  if (!config.ca_certs.empty()) {
    std::string path = root_store_path();
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
      return build_failure("не удалось прочитать корневые сертификаты системы: " + path);
    }
    std::ostringstream roots;
    roots << in.rdbuf();
    s.ca_bundle = roots.str();
    for (const std::string& pem : config.ca_certs) {
      if (!tls_accepts_pem(pem)) return build_failure("сертификат организации не принят TLS");
      // Roots that end without a newline would put the next BEGIN line on the same line as the
      // last END line, and PEM needs each on its own.
      if (!s.ca_bundle.empty() && s.ca_bundle.back() != '\n') s.ca_bundle += '\n';
      s.ca_bundle += pem;
    }
  }
  auto engine = detail::CurlEngine::create(std::move(s));
  if (!engine.ok()) return std::move(engine).error();
  return HttpClient(std::move(engine).value());
}

// calls is set in the constructor and not replaced afterwards, so it is read without the lock;
// polls stays null until the first long poll.
struct HttpClient::Pools {
  std::shared_ptr<detail::CurlEngine> calls;
  std::mutex m;
  std::shared_ptr<detail::CurlEngine> polls;  // guarded by m
};

HttpClient::HttpClient(std::shared_ptr<detail::CurlEngine> engine)
    : pools_(std::make_shared<Pools>()) {
  pools_->calls = std::move(engine);
}

std::shared_ptr<detail::CurlEngine> HttpClient::long_poll_engine() const {
  // Held while the engine is created, so two first polls at once cannot make two engines.
  std::lock_guard g(pools_->m);
  if (!pools_->polls) {
    // The settings are the ordinary engine's as built: nothing is read again.
    auto made = detail::CurlEngine::create(pools_->calls->settings());
    // The failure is not stored: polls stays null and the next long poll tries again.
    if (!made.ok()) return pools_->calls;
    pools_->polls = std::move(made).value();
  }
  return pools_->polls;
}

boost::asio::awaitable<Result<HttpResponse>> HttpClient::execute(HttpRequest request) const {
  std::shared_ptr<detail::CurlEngine> engine =
      request.long_poll ? long_poll_engine() : pools_->calls;
  co_return co_await engine->send(std::move(request));
}

std::chrono::milliseconds HttpClient::connect_timeout() const {
  return pools_->calls->settings().connect_timeout;
}

const std::string& HttpClient::user_agent() const { return pools_->calls->settings().user_agent; }

}  // namespace bm::transport
