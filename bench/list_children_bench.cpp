// Listing a folder of 10,000 children through list_children, the devserver
// answering in pages of 500 (20 requests).
//
//   BM_ListChildren/devserver  the whole listing over loopback HTTP: our code,
//                              the transport and the server together;
//   BM_ListChildren/replayed   the same 20 answers, recorded once, handed back
//                              by an in-process transport: our code alone
//                              (request building, the send road, reading the
//                              bodies into records, joining the pages);
//   BM_DecodePages             only reading the 20 recorded bodies into
//                              Page<Node> records;
//   BM_BodyText                only the check of the bodies as UTF-8 text
//                              that comes before the reading;
//   BM_NodeMapsText            only writing the 20 pages' records as the
//                              command's reply text into its reply block,
//                              then freeing it (the pages read beforehand).
// The "ns_per_node" counter divides each iteration's real time by 10,000. The
// CPU column is this process's CPU time (all its threads, the transport's
// included, the devserver's never), so for the devserver run it is the time
// spent on our side of the wire; the rest of the real time is the server's
// and the waiting for it.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "api/page.h"
#include "client/api_client.h"
#include "client/ops/nodes.h"
#include "client/ops/sign_in.h"
#include "client/text.h"
#include "commands/cmd_common.h"
#include "commands/reply_block.h"
#include "core/support/devserver_fixture.h"
#include "json/codec.h"
#include "runtime/runtime.h"
#include "secrets/secret_store.h"
#include "transport/http_client.h"
#include "transport/http_transport.h"

namespace {

using namespace bm;
namespace asio = boost::asio;

constexpr int kChildren = 10000;

template <class T>
asio::awaitable<std::optional<T>> wrap(asio::awaitable<T> task) {
  co_return std::optional<T>(co_await std::move(task));
}

template <class T>
T run(asio::awaitable<T> task) {
  std::promise<std::optional<T>> done;
  auto fut = done.get_future();
  asio::co_spawn(runtime::Runtime::instance().executor(), wrap(std::move(task)),
                 [&done](std::exception_ptr, std::optional<T> v) { done.set_value(std::move(v)); });
  return std::move(*fut.get());
}

class NoSecrets final : public SecretStore {
 public:
  asio::awaitable<Result<std::optional<std::string>>> get(std::string) override {
    co_return std::optional<std::string>();
  }
  asio::awaitable<Status> set(std::string, std::string) override { co_return Status{}; }
  asio::awaitable<Status> remove(std::string) override { co_return Status{}; }
};

// One recorded answer.
struct Recorded {
  uint16_t status;
  transport::HeaderList headers;
  transport::Bytes body;
};

// Passes requests on to the real transport and keeps each answer by address.
class Recorder final : public transport::HttpTransport {
 public:
  explicit Recorder(std::shared_ptr<transport::HttpTransport> real) : real_(std::move(real)) {}
  asio::awaitable<Result<transport::HttpResponse>> send(transport::HttpRequest request) override {
    std::string url = request.url;
    auto answer = co_await real_->send(std::move(request));
    if (!answer) co_return answer;
    auto body = co_await answer->read_all();
    if (!body) co_return std::move(body).error();
    Recorded r{answer->status(), answer->headers(), std::move(body).value()};
    {
      std::lock_guard g(m_);
      answers[url] = r;
    }
    co_return transport::HttpResponse::from_bytes(r.status, r.headers, std::move(r.body));
  }
  const transport::HttpClient& client() const override { return real_->client(); }

  std::map<std::string, Recorded> answers;

 private:
  std::shared_ptr<transport::HttpTransport> real_;
  std::mutex m_;
};

// Hands back the recorded answers; nothing leaves the process.
class Replay final : public transport::HttpTransport {
 public:
  Replay(std::map<std::string, Recorded> answers, transport::HttpClient client)
      : answers_(std::move(answers)), client_(std::move(client)) {}
  asio::awaitable<Result<transport::HttpResponse>> send(transport::HttpRequest request) override {
    auto it = answers_.find(request.url);
    if (it == answers_.end()) co_return CoreError::network("no recorded answer: " + request.url);
    co_return transport::HttpResponse::from_bytes(it->second.status, it->second.headers,
                                                  it->second.body);
  }
  const transport::HttpClient& client() const override { return client_; }

 private:
  std::map<std::string, Recorded> answers_;
  transport::HttpClient client_;
};

// The devserver with the big folder, a signed-in client and the recorded pages.
struct World {
  std::unique_ptr<test::DevServer> server;
  std::shared_ptr<client::ApiClient> client;
  std::shared_ptr<transport::HttpTransport> real;
  std::shared_ptr<transport::HttpTransport> replay;
  std::string folder;
  std::vector<std::string> bodies;  // the recorded page texts
  std::string error;
};

World& world() {
  static World w = [] {
    World w;
#ifdef BM_SOURCE_DIR_DEFAULT
    setenv("BM_SOURCE_DIR", BM_SOURCE_DIR_DEFAULT, 0);
#endif
    w.server = std::make_unique<test::DevServer>();
    if (!w.server->ok()) {
      w.error = w.server->error();
      return w;
    }
    transport::TransportConfig config;
    config.proxy = transport::ProxyMode::none();
    auto http = std::move(transport::build_http_client(config)).value();
    nlohmann::json scenario = {{"children", {{"path", "big"}, {"count", kChildren}}}};
    transport::HttpRequest seed;
    seed.method = "POST";
    seed.url = w.server->control_url() + "/seed";
    std::string text = scenario.dump();
    seed.body = std::make_shared<const transport::Bytes>(text.begin(), text.end());
    seed.headers.push_back({"Content-Type", "application/json"});
    auto seeded = run(http.execute(std::move(seed)));
    auto seeded_body = run(seeded->read_all());
    auto made = nlohmann::json::parse(std::string(seeded_body->begin(), seeded_body->end()));
    w.folder = made["nodes"]["big"];

    w.client =
        std::move(client::ApiClient::create(w.server->http_url(), api::Platform::Linux,
                                            std::make_shared<NoSecrets>(), "tokens:bench", config))
            .value();
    api::TokenRequest password(api::GrantType::Password);
    password.login = "user";
    password.password = "password";
    auto signed_in = run(client::login(*w.client, password));
    if (!signed_in) {
      w.error = signed_in.error().display();
      return w;
    }
    w.real = w.client->transport();
    auto recorder = std::make_shared<Recorder>(w.real);
    w.client->set_transport(recorder);
    auto listed = run(client::list_children(*w.client, w.folder));
    if (!listed || listed->size() != kChildren) {
      w.error = listed ? "wrong count" : listed.error().display();
      return w;
    }
    for (const auto& [url, answer] : recorder->answers) {
      w.bodies.emplace_back(answer.body.begin(), answer.body.end());
    }
    w.replay = std::make_shared<Replay>(recorder->answers, http);
    w.client->set_transport(w.real);
    return w;
  }();
  return w;
}

void BM_ListChildren(benchmark::State& state, bool replayed) {
  World& w = world();
  if (!w.error.empty()) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  w.client->set_transport(replayed ? w.replay : w.real);
  for (auto _ : state) {
    auto listed = run(client::list_children(*w.client, w.folder));
    if (!listed || listed->size() != kChildren) {
      state.SkipWithError("listing failed");
      break;
    }
    benchmark::DoNotOptimize(listed);
  }
  w.client->set_transport(w.real);
  state.SetItemsProcessed(state.iterations() * kChildren);
  state.counters["ns_per_node"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kChildren * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_ListChildren, devserver, false)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ListChildren, replayed, true)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_DecodePages(benchmark::State& state) {
  World& w = world();
  if (!w.error.empty()) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  for (auto _ : state) {
    size_t items = 0;
    for (const auto& text : w.bodies) {
      api::Page<api::Node> page;
      json::Error error;
      if (!json::from_text(text, page, error)) state.SkipWithError("page did not read");
      items += page.items.size();
    }
    benchmark::DoNotOptimize(items);
  }
  state.counters["ns_per_node"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kChildren * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodePages)->Unit(benchmark::kMillisecond)->UseRealTime();

// Only turning the 20 bodies into checked UTF-8 text, the step before reading.
void BM_BodyText(benchmark::State& state) {
  World& w = world();
  if (!w.error.empty()) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  std::vector<transport::Bytes> bodies;
  for (const auto& text : w.bodies) bodies.emplace_back(text.begin(), text.end());
  for (auto _ : state) {
    size_t bytes = 0;
    for (const auto& body : bodies) bytes += client::lossy_utf8(body).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["ns_per_node"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kChildren * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BodyText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NodeMapsText(benchmark::State& state) {
  World& w = world();
  if (!w.error.empty()) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  std::vector<api::Page<api::Node>> pages(w.bodies.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    json::Error error;
    if (!json::from_text(w.bodies[i], pages[i], error)) state.SkipWithError("page did not read");
  }
  for (auto _ : state) {
    cmd::NodeMapsText text;
    for (size_t i = 0; i < pages.size(); ++i) {
      text.add(pages[i].items, w.bodies[i].size() + w.bodies[i].size() / 4);
    }
    auto block = cmd::take_reply_block(std::move(text).take());
    benchmark::DoNotOptimize(block->text().size());
  }
  state.counters["ns_per_node"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kChildren * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NodeMapsText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
