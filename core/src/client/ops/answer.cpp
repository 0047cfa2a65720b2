#include "client/ops/answer.h"

namespace bm::client {

boost::asio::awaitable<Result<std::string>> read_body_text(transport::HttpResponse response) {
  auto body = co_await response.read_all();
  if (!body) co_return std::move(body).error();
  co_return lossy_utf8(body.value());
}

boost::asio::awaitable<nlohmann::json> read_lenient(transport::HttpResponse response) {
  auto body = co_await response.read_all();
  if (!body) co_return nlohmann::json(nullptr);
  std::string text = lossy_utf8(body.value());
  auto value = decode_strict<nlohmann::json>(text);
  if (!value) co_return nlohmann::json(nullptr);
  co_return std::move(value).value();
}

}  // namespace bm::client
