// CPU cost of the server client's own work per request, with the network
// taken out: an authenticated GET through send() against an in-memory
// transport (token lock, headers, answer classification), the same answered
// with an error body (decoding), and building a three-segment address.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "client/api_client.h"
#include "runtime/runtime.h"

namespace {

using namespace bm;

// Answers any request with the same status and body without looking at it, so what remains to
// measure is the client's own work.
class EchoTransport final : public transport::HttpTransport {
 public:
  explicit EchoTransport(uint16_t status, std::string body)
      : status_(status), body_(std::move(body)) {}
  boost::asio::awaitable<Result<transport::HttpResponse>> send(transport::HttpRequest) override {
    // The stored body is copied for each answer because the next send needs it again; that copy is
    // part of the measured time.
    co_return transport::HttpResponse::from_bytes(status_, {},
                                                  transport::Bytes(body_.begin(), body_.end()));
  }
  // There is no client to return a reference to, so a call that gets here ends the process.
  const transport::HttpClient& client() const override { std::abort(); }

 private:
  uint16_t status_;
  std::string body_;
};

// Reading succeeds with no value, which is different from an error, and writes succeed without
// keeping anything. The tokens therefore come from make_client.
class NoSecrets final : public SecretStore {
 public:
  boost::asio::awaitable<Result<std::optional<std::string>>> get(std::string) override {
    co_return std::optional<std::string>();
  }
  boost::asio::awaitable<Status> set(std::string, std::string) override { co_return Status{}; }
  boost::asio::awaitable<Status> remove(std::string) override { co_return Status{}; }
};

std::shared_ptr<client::ApiClient> make_client(uint16_t status, std::string body) {
  auto c =
      std::move(client::ApiClient::create_with(
                    "https://drive.example", api::Platform::Linux, std::make_shared<NoSecrets>(),
                    "tokens:s", std::make_shared<EchoTransport>(status, std::move(body))))
          .value();
  api::StoredTokens t;
  t.set.access_token = std::string(600, 'a');
  t.set.refresh_token = "r";
  t.set.token_type = "Bearer";
  t.set.expires_in = 3600;
  // Obtained now with a lifetime of 3600 seconds, so the access token has an hour ahead of it when
  // the runs start.
  t.obtained_at = Timestamp::now();
  t.device_id = "device-1";
  // Waits for the loading to finish on the runtime's executor, so no caller gets a client that is
  // still without its tokens.
  boost::asio::co_spawn(runtime::Runtime::instance().executor(), c->load_tokens(t),
                        boost::asio::use_future)
      .get();
  return c;
}

// Sends one request at a time, each awaited before the next. The client and address are taken by
// value so that the coroutine's frame owns them across its suspensions.
boost::asio::awaitable<int> send_many(std::shared_ptr<client::ApiClient> c, client::Url url,
                                      int64_t n) {
  int ok = 0;
  for (int64_t i = 0; i < n; ++i) {
    // Made anew for each pass, since the request is moved into send.
    client::ApiRequest r;
    r.url = url;
    auto answer = co_await c->send(std::move(r));
    ok += answer.ok() ? 1 : 0;
  }
  co_return ok;
}

void run_sends(benchmark::State& state, uint16_t status, std::string body) {
  auto c = make_client(status, std::move(body));
  auto url = std::move(c->url({"nodes", "n1"})).value();
  // One spawn and one wait on the future are spread over 1000 sends, so the hand-off between
  // threads hardly shows. A reported time is for the whole batch: 5 ms means 5 µs a request.
  constexpr int64_t kBatch = 1000;
  for (auto _ : state) {
    auto done = boost::asio::co_spawn(runtime::Runtime::instance().executor(),
                                      send_many(c, url, kBatch), boost::asio::use_future);
    benchmark::DoNotOptimize(done.get());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_SendSuccess(benchmark::State& state) { run_sends(state, 200, "{}"); }
void BM_SendErrorBody(benchmark::State& state) {
  run_sends(state, 404, R"({"error":{"code":"not_found","message":"нет такого узла"}})");
}

void BM_UrlThreeSegments(benchmark::State& state) {
  auto c = make_client(200, "{}");
  // The space, the slash and the Cyrillic letter in the second segment have to be percent-encoded
  // for it to remain a single segment.
  std::vector<std::string> segments{"nodes", "a b/ж-0123456789", "children"};
  for (auto _ : state) {
    auto u = c->url(segments);
    benchmark::DoNotOptimize(u);
  }
}

// The sends run on the runtime's executor while this thread waits, so real time is what counts.
BENCHMARK(BM_SendSuccess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SendErrorBody)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UrlThreeSegments);

}  // namespace

BENCHMARK_MAIN();
