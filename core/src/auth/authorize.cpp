#include "auth/authorize.h"

#include <boost/url/parse.hpp>

#include "api/token_request.h"
#include "auth/form_query.h"
#include "auth/pkce.h"
#include "client/api_client.h"
#include "client/ops/sign_in.h"
#include "encoding/text_trim.h"

namespace bm::auth {

Result<Url> prepare_authorize_page(const client::ApiClient& client,
                                   const std::optional<std::string>& url,
                                   const std::optional<std::string>& provider) {
  Url page;
  if (url) {
    auto parsed = boost::urls::parse_absolute_uri(*url);
    if (!parsed) {
      return CoreError::login_incomplete("адрес шага входа не разобрался: " +
                                         parsed.error().message());
    }
    page = Url(*parsed);
  } else {
    page = client.authorize_url();
  }
  if (provider) page = client::with_query(std::move(page), {{"provider", *provider}});
  return page;
}

AuthorizeRequest build_authorize_url(Url page, std::string redirect_uri,
                                     const std::optional<std::string>& tenant,
                                     const std::optional<std::string>& device_name) {
  PkcePair pkce = pkce_pair();
  AuthorizeRequest request;
  request.state = random_state();
  request.redirect_uri = std::move(redirect_uri);
  request.url = client::with_query(std::move(page),
                                   {
                                       {"client_id", std::string(api::TokenRequest::kClientId)},
                                       {"redirect_uri", request.redirect_uri},
                                       {"code_challenge", pkce.challenge},
                                       {"code_challenge_method", "S256"},
                                       {"state", request.state},
                                       {"tenant", tenant},
                                       {"device_name", device_name},
                                   });
  request.verifier = std::move(pkce.verifier);
  request.challenge = std::move(pkce.challenge);
  return request;
}

std::string login_method_label(const std::optional<std::string>& provider,
                               std::string_view default_label) {
  if (!provider) return std::string(default_label);
  if (*provider == "kerberos") return "kerberos";
  return "sso:" + *provider;
}

std::optional<std::string> callback_error(const Url& url) {
  std::optional<std::string> error;
  std::optional<std::string> description;
  for (auto& [key, value] : form_pairs(url.encoded_query())) {
    if (key == "error") {
      error = value;
    } else if (key == "error_description" && !trim_ascii(value).empty()) {
      description = value;
    }
  }
  if (description) return description;
  if (error) return "Сервер отказал во входе (" + *error + ")";
  return std::nullopt;
}

boost::asio::awaitable<Result<api::TokenSet>> exchange_browser_code(const AuthorizeRequest& request,
                                                                    client::ApiClient& client,
                                                                    std::string code,
                                                                    std::string state) {
  if (state != request.state) {
    co_return CoreError::login_incomplete("ответ браузера не от этого входа (state не совпал)");
  }
  api::TokenRequest grant(api::GrantType::AuthorizationCode);
  grant.code = std::move(code);
  grant.code_verifier = request.verifier;
  grant.redirect_uri = request.redirect_uri;
  co_return co_await client::exchange_grant(client, grant);
}

}  // namespace bm::auth
