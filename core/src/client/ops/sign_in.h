#pragma once

// The sign-in calls: the token request that may ask for one more step, the
// token request that can only end in tokens, and the pending password-less
// sign-ins of this account that wait for approval.

#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "api/login.h"
#include "api/token.h"
#include "api/token_request.h"
#include "client/api_client.h"

namespace bm::client {

// POST auth/token with the request, unauthenticated, sent once without
// renewal or resend. A TokenSet answer is kept with set_tokens (a failure to
// persist it is returned, the tokens staying in memory); a LoginStep answer
// leaves the token state alone. A 2xx body that reads as neither is Contract
// ("data did not match any variant of untagged enum LoginOutcome" when it is
// JSON); any other status is decode_response's error. When debug events of
// the client are on, the request is logged ("запрос токена") with its secret
// fields shown as "<скрыто>".
boost::asio::awaitable<Result<api::LoginOutcome>> login(ApiClient& client,
                                                        const api::TokenRequest& request);

// POST auth/token through ApiClient::request_token, the TokenSet kept with
// set_tokens and returned.
boost::asio::awaitable<Result<api::TokenSet>> exchange_grant(ApiClient& client,
                                                             const api::TokenRequest& request);

// GET login-requests; an answer without "items" is an empty list.
boost::asio::awaitable<Result<api::LoginRequests>> login_requests(ApiClient& client);

// POST login-requests/{id}/approve or .../deny, without body; the answer is
// not read.
boost::asio::awaitable<Status> decide_login_request(ApiClient& client, std::string_view id,
                                                    bool approve);

// The request as the debug log shows it: its JSON text with every secret
// field that is set (code, code_verifier, device_code, refresh_token,
// password) replaced by "<скрыто>".
std::string masked_token_request(const api::TokenRequest& request);

}  // namespace bm::client
