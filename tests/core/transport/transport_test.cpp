#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/support/child_process.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "core/support/test_ca.h"
#include "frame/call_reply.h"
#include "transport/body_chunks.h"
#include "transport/http_transport.h"

namespace bm::transport {
namespace {

namespace asio = boost::asio;
using bm::test::run;

HttpRequest get(const std::string& url) {
  HttpRequest r;
  r.url = url;
  return r;
}

struct Fetched {
  int status = 0;
  HeaderList headers;
  size_t body_size = 0;
  size_t largest_chunk = 0;
  bool pattern_ok = true;
  std::string body;
  std::optional<CoreError> error;
};

// Sends and reads the whole body chunk by chunk, keeping small bodies. With
// `pause`, the reader waits that long after each chunk, like a slow disk.
asio::awaitable<Fetched> fetch(std::shared_ptr<HttpTransport> t, HttpRequest req,
                               std::chrono::milliseconds pause = {}) {
  Fetched f;
  auto answer = co_await t->send(std::move(req));
  if (!answer.ok()) {
    f.error = std::move(answer).error();
    co_return f;
  }
  f.status = answer->status();
  f.headers = answer->headers();
  while (true) {
    auto chunk = co_await answer->next_chunk();
    if (!chunk.ok()) {
      f.error = std::move(chunk).error();
      break;
    }
    if (!chunk.value()) break;
    const Bytes& b = *chunk.value();
    for (size_t i = 0; i < b.size(); ++i) {
      if (b[i] != static_cast<uint8_t>((f.body_size + i) % 256)) f.pattern_ok = false;
    }
    f.body_size += b.size();
    f.largest_chunk = std::max(f.largest_chunk, b.size());
    if (f.body.size() < 65536) f.body.append(b.begin(), b.end());
    if (pause.count() > 0) {
      asio::steady_timer timer(co_await asio::this_coro::executor, pause);
      co_await timer.async_wait(asio::use_awaitable);
    }
  }
  co_return f;
}

std::shared_ptr<HttpTransport> transport(TransportConfig config = {}) {
  auto t = make_transport(config);
  EXPECT_TRUE(t.ok()) << t.error().display();
  return std::move(t).value();
}

class TransportTest : public ::testing::Test {
 protected:
  // Made on the first test: a failure in SetUp fails the test, where one in
  // SetUpTestSuite would only mark the tests as skipped.
  void SetUp() override {
    if (!suite_ready_) {
      SetUpSuite();
      suite_ready_ = true;
    }
  }
  static inline bool suite_ready_ = false;
  static void SetUpSuite() { server_ = new bm::test::TestServer(); }
  static void TearDownTestSuite() {
    suite_ready_ = false;
    delete server_;
  }
  static bm::test::TestServer* server_;
};
bm::test::TestServer* TransportTest::server_ = nullptr;

TEST_F(TransportTest, RedirectIsHandedBack) {
  auto f = run(fetch(transport(), get(server_->url("/redirect"))));
  ASSERT_FALSE(f.error) << f.error->display();
  EXPECT_EQ(f.status, 302);
  EXPECT_EQ(find_header(f.headers, "location"), "/elsewhere");
}

// Bytes past an answer's Content-Length are no answer of their own: the next
// request on the transport gets the server's real reply.
TEST_F(TransportTest, BytesPastTheContentLengthNeverAnswerTheNextRequest) {
  auto t = transport();
  auto first = run(fetch(t, get(server_->url("/smuggle"))));
  ASSERT_FALSE(first.error) << first.error->display();
  EXPECT_EQ(first.body, "hello");
  auto next = run(fetch(t, get(server_->url("/echo"))));
  ASSERT_FALSE(next.error) << next.error->display();
  EXPECT_EQ(next.body.find("smuggled"), std::string::npos) << next.body;
  EXPECT_NE(next.body.find("\"path\": \"/echo\""), std::string::npos) << next.body;
}

TEST_F(TransportTest, StatusesAreAnswers) {
  for (int status : {204, 404, 500, 503}) {
    auto f = run(fetch(transport(), get(server_->url("/status/" + std::to_string(status)))));
    ASSERT_FALSE(f.error) << f.error->display();
    EXPECT_EQ(f.status, status);
  }
}

TEST_F(TransportTest, RequestHeadersBodyAndUserAgent) {
  TransportConfig config;
  config.user_agent = "Brimsel/0.1.95 (linux; linux x86_64)";
  auto t = transport(config);
  HttpRequest req = get(server_->url("/echo"));
  req.method = "PATCH";
  req.headers = {{"If-Match", "\"e1\""}, {"X-Second", "2"}, {"Content-Type", "application/json"}};
  std::string text = R"({"name":"x"})";
  req.body = std::make_shared<const Bytes>(text.begin(), text.end());
  auto f = run(fetch(t, std::move(req)));
  ASSERT_FALSE(f.error) << f.error->display();
  auto echo = nlohmann::json::parse(f.body);
  EXPECT_EQ(echo["method"], "PATCH");
  EXPECT_EQ(echo["body_len"], text.size());
  EXPECT_EQ(echo["body_head"], text);
  std::vector<std::string> names;
  std::map<std::string, std::string> values;
  for (auto& h : echo["headers"]) {
    names.push_back(h[0]);
    values[h[0]] = h[1];
  }
  EXPECT_EQ(values["User-Agent"], "Brimsel/0.1.95 (linux; linux x86_64)");
  EXPECT_EQ(values["Content-Type"], "application/json");
  auto pos = [&](const std::string& n) {
    return std::find(names.begin(), names.end(), n) - names.begin();
  };
  EXPECT_LT(pos("If-Match"), pos("X-Second"));
  EXPECT_EQ(std::count(names.begin(), names.end(), "Content-Type"), 1);

  // The default user agent, and a POST without a body carrying a zero length.
  HttpRequest post = get(server_->url("/echo"));
  post.method = "POST";
  auto g = run(fetch(transport(), std::move(post)));
  ASSERT_FALSE(g.error);
  auto echo2 = nlohmann::json::parse(g.body);
  bool saw_ua = false, saw_length = false;
  for (auto& h : echo2["headers"]) {
    if (h[0] == "User-Agent") saw_ua = (h[1] == "Brimsel");
    if (h[0] == "Content-Length") saw_length = (h[1] == "0");
    EXPECT_NE(h[0], "Content-Type");
  }
  EXPECT_TRUE(saw_ua);
  EXPECT_TRUE(saw_length);
}

// Requests of every shape, one after another on one transport: each goes
// out as asked, with nothing of the request before it (method, body,
// headers).
TEST_F(TransportTest, EachRequestCarriesOnlyItsOwnShape) {
  struct Shape {
    std::string method;
    std::string body;
    HeaderList headers;
  };
  const std::vector<Shape> shapes = {
      {"PUT", "block", {{"x-bm-crc32", "1234"}, {"Content-Type", "application/octet-stream"}}},
      {"GET", "", {}},
      {"POST", R"({"a":1})", {{"Content-Type", "application/json"}, {"If-Match", "\"e\""}}},
      {"HEAD", "", {}},
      {"GET", "", {{"X-Only-Here", "1"}, {"X-Empty", ""}}},
      {"DELETE", "", {}},
      {"POST", "", {}},
      {"GET", "", {}},
  };
  auto t = transport();
  for (size_t i = 0; i < shapes.size(); ++i) {
    const Shape& shape = shapes[i];
    SCOPED_TRACE(std::to_string(i) + " " + shape.method);
    HttpRequest req = get(server_->url("/echo/" + std::to_string(i)));
    req.method = shape.method;
    req.headers = shape.headers;
    if (!shape.body.empty()) {
      req.body = std::make_shared<const Bytes>(shape.body.begin(), shape.body.end());
    }
    auto f = run(fetch(t, std::move(req)));
    ASSERT_FALSE(f.error) << f.error->display();
    ASSERT_EQ(f.status, 200);
    if (shape.method == "HEAD") {
      EXPECT_EQ(f.body, "");
      continue;
    }
    auto echo = nlohmann::json::parse(f.body);
    EXPECT_EQ(echo["method"], shape.method);
    EXPECT_EQ(echo["path"], "/echo/" + std::to_string(i));
    EXPECT_EQ(echo["body_len"], shape.body.size());
    EXPECT_EQ(echo["body_head"], shape.body);
    std::map<std::string, std::string> sent;
    for (auto& h : echo["headers"]) sent[h[0]] = h[1];
    for (const std::string name :
         {"x-bm-crc32", "If-Match", "X-Only-Here", "X-Empty", "Content-Type"}) {
      EXPECT_EQ(sent.count(name), find_header(shape.headers, name) ? 1u : 0u) << name;
    }
    for (const Header& h : shape.headers) EXPECT_EQ(sent[h.name], h.value) << h.name;
    const bool has_length = !shape.body.empty() || shape.method == "POST";
    EXPECT_EQ(sent.count("Content-Length"), has_length ? 1u : 0u);
    if (has_length) {
      EXPECT_EQ(sent["Content-Length"], std::to_string(shape.body.size()));
    }
  }
}

TEST_F(TransportTest, FileBodyStreams) {
  bm::test::TempDir dir;
  size_t size = 3 * kBodyChunkBytes + 12345;
  bm::test::write_file(dir.file("up"), std::string(size, 'u'));
  auto body = open_file_body(dir.file("up"));
  ASSERT_TRUE(body.ok());
  HttpRequest req = get(server_->url("/echo"));
  req.method = "PUT";
  req.headers = {{"Content-Type", "application/octet-stream"}};
  req.body = std::move(body).value();
  EXPECT_FALSE(req.try_clone().has_value());
  auto f = run(fetch(transport(), std::move(req)));
  ASSERT_FALSE(f.error) << f.error->display();
  auto echo = nlohmann::json::parse(f.body);
  EXPECT_EQ(echo["method"], "PUT");
  EXPECT_EQ(echo["body_len"], size);
}

TEST_F(TransportTest, LargeBodyStreamsInBoundedChunks) {
  size_t size = 64u << 20;
  auto f = run(fetch(transport(), get(server_->url("/bytes/" + std::to_string(size)))));
  ASSERT_FALSE(f.error) << f.error->display();
  EXPECT_EQ(f.status, 200);
  EXPECT_EQ(f.body_size, size);
  EXPECT_TRUE(f.pattern_ok);
  // The transfer pauses while the reader lags, so no chunk exceeds the
  // buffer bound plus one receive buffer.
  EXPECT_LE(f.largest_chunk, (1u << 20) + (256u << 10));
}

TEST_F(TransportTest, SlowReaderPausesTheTransfer) {
  size_t size = 24u << 20;
  auto f = run(fetch(transport(), get(server_->url("/bytes/" + std::to_string(size))),
                     std::chrono::milliseconds(15)));
  ASSERT_FALSE(f.error) << f.error->display();
  EXPECT_EQ(f.body_size, size);
  EXPECT_TRUE(f.pattern_ok);
  // The buffer filled up to its bound while the reader slept, and no further:
  // the transfer was paused rather than buffered without limit.
  EXPECT_GE(f.largest_chunk, 1u << 20);
  EXPECT_LE(f.largest_chunk, (1u << 20) + (256u << 10));
}

TEST_F(TransportTest, FailuresWhileReadingTheBody) {
  auto cut = run(fetch(transport(), get(server_->url("/truncated/100000"))));
  EXPECT_EQ(cut.status, 200);
  EXPECT_EQ(cut.body_size, 50000u);
  ASSERT_TRUE(cut.error);
  EXPECT_EQ(cut.error->kind(), CoreError::Kind::Network);

  HttpRequest slow = get(server_->url("/slow-bytes/100000000"));
  slow.timeout = std::chrono::milliseconds(300);
  auto timed_out = run(fetch(transport(), std::move(slow)));
  EXPECT_EQ(timed_out.status, 200);
  ASSERT_TRUE(timed_out.error);
  EXPECT_TRUE(timed_out.error->text().starts_with("превышено время ожидания ("))
      << timed_out.error->text();
}

// A body that trickles, or a kept connection that never delivers what its
// Content-Length announced, is cut by the stall limit, with the network
// error of a timeout, long before the exchange's own limit.
TEST_F(TransportTest, AStalledBodyIsCutByTheStallLimit) {
  for (const char* path : {"/trickle/100000", "/short-kept/100000"}) {
    SCOPED_TRACE(path);
    HttpRequest req = get(server_->url(path));
    req.timeout = std::chrono::minutes(10);
    req.stall = StallLimit{1024, std::chrono::seconds(1)};
    auto started = std::chrono::steady_clock::now();
    auto f = run(fetch(transport(), std::move(req)));
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(f.status, 200);
    ASSERT_TRUE(f.error);
    EXPECT_EQ(f.error->kind(), CoreError::Kind::Network);
    EXPECT_TRUE(f.error->text().starts_with("превышено время ожидания (")) << f.error->text();
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_LT(f.body_size, 100000u);
  }
}

// A slow reader pauses the transfer; that time is not the server's stall.
TEST_F(TransportTest, AReaderThatPausesIsNoStall) {
  HttpRequest req = get(server_->url("/bytes/" + std::to_string(2u << 20)));
  req.stall = StallLimit{1024, std::chrono::seconds(1)};
  auto f = run(fetch(transport(), std::move(req), std::chrono::milliseconds(1200)));
  ASSERT_FALSE(f.error) << f.error->display();
  EXPECT_EQ(f.body_size, 2u << 20);
}

// A name of its own for a body the server holds back until it is released.
std::string held_body_id() {
  return std::to_string(::getpid()) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

// Asks `release` to let the held body of `answer` go, then reads that body; a
// failure names its step.
asio::awaitable<std::string> release_and_read(std::shared_ptr<HttpTransport> t, std::string release,
                                              HttpResponse& answer) {
  auto released = co_await t->send(get(release));
  if (!released.ok()) co_return "release: " + released.error().display();
  auto body = co_await answer.read_all();
  if (!body.ok()) co_return "body: " + body.error().display();
  co_return std::string(body->begin(), body->end());
}

// Takes the answer of `held`, then releases and reads its body.
asio::awaitable<std::string> headers_then_release(std::shared_ptr<HttpTransport> t,
                                                  std::string held, std::string release) {
  auto answer = co_await t->send(get(held));
  if (!answer.ok()) co_return "send: " + answer.error().display();
  co_return co_await release_and_read(t, std::move(release), *answer);
}

// The status and headers reach the caller as soon as they arrive, while the
// body is still held back by the server.
TEST_F(TransportTest, HeadersAreHandedOverBeforeTheBodyComes) {
  const std::string id = held_body_id();
  EXPECT_EQ(run(headers_then_release(transport(), server_->url("/late-body/" + id),
                                     server_->url("/release/" + id))),
            "released");
}

// Beside a request that may wait ten minutes, timed requests come and go on
// the same engine, so its one timer is moved nearer and further again. Each
// timed one hears nothing after its first bytes, so only the timer ends it:
// at its own limit, neither late nor early, and the long one is unharmed.
asio::awaitable<std::string> limits_beside_a_long_wait(std::shared_ptr<HttpTransport> t,
                                                       std::string held, std::string release,
                                                       std::string slow) {
  using namespace std::chrono_literals;
  HttpRequest long_one = get(held);
  long_one.timeout = std::chrono::minutes(10);
  auto answer = co_await t->send(std::move(long_one));
  if (!answer.ok()) co_return "held: " + answer.error().display();
  for (auto limit : {300ms, 900ms, 300ms}) {
    HttpRequest timed = get(slow);
    timed.timeout = limit;
    auto started = std::chrono::steady_clock::now();
    Fetched f = co_await fetch(t, std::move(timed));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    if (!f.error) co_return "no timeout at " + std::to_string(limit.count()) + " ms";
    if (!f.error->text().starts_with("превышено время ожидания (")) co_return f.error->text();
    if (took < limit * 8 / 10 || took > limit + 3s) {
      co_return std::to_string(limit.count()) + " ms limit after " + std::to_string(took.count()) +
          " ms";
    }
  }
  co_return co_await release_and_read(t, std::move(release), *answer);
}

TEST_F(TransportTest, EachTimedRequestEndsAtItsOwnLimitBesideALongOne) {
  const std::string id = held_body_id();
  EXPECT_EQ(run(limits_beside_a_long_wait(transport(), server_->url("/late-body/" + id),
                                          server_->url("/release/" + id),
                                          server_->url("/short-kept/100000"))),
            "released");
}

asio::awaitable<int> abandon_then_get(std::shared_ptr<HttpTransport> t, std::string big,
                                      std::string small) {
  {
    auto answer = co_await t->send(get(big));
    if (!answer.ok()) co_return -1;
    auto chunk = co_await answer->next_chunk();
    if (!chunk.ok()) co_return -2;
  }  // dropped with most of its body unread
  auto second = co_await t->send(get(small));
  co_return second.ok() ? second->status() : -3;
}

TEST_F(TransportTest, AbandonedBodyLeavesTransportUsable) {
  auto t = transport();
  EXPECT_EQ(run(abandon_then_get(t, server_->url("/bytes/200000000"), server_->url("/status/204"))),
            204);
}

// The local port of the connection an /echo request came on.
asio::awaitable<int> echo_port(std::shared_ptr<HttpTransport> t, std::string url, bool long_poll) {
  HttpRequest request = get(url);
  request.long_poll = long_poll;
  Fetched f = co_await fetch(std::move(t), std::move(request));
  if (f.error || f.status != 200) co_return -1;
  co_return nlohmann::json::parse(f.body).value("peer_port", -1);
}

// Long polls keep a connection of their own: the ordinary calls after a poll
// never take the poll's connection, and the next poll finds it again.
TEST_F(TransportTest, LongPollsKeepAConnectionOfTheirOwn) {
  auto t = transport();
  const std::string url = server_->url("/echo");
  const int call = run(echo_port(t, url, false));
  const int poll = run(echo_port(t, url, true));
  ASSERT_GT(call, 0);
  ASSERT_GT(poll, 0);
  EXPECT_NE(poll, call);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run(echo_port(t, url, false)), call) << i;
  EXPECT_EQ(run(echo_port(t, url, true)), poll);
  EXPECT_EQ(run(echo_port(t, url, false)), call);
}

// Many requests at once on one client, each on its own connection: every
// answer reaches its own reader, whole.
TEST_F(TransportTest, ManyRequestsAtOnceEachGetTheirOwnAnswer) {
  auto t = transport();
  std::vector<std::future<Fetched>> pending;
  for (size_t i = 0; i < 48; ++i) {
    pending.push_back(bm::test::spawn_future(
        fetch(t, get(server_->url("/bytes/" + std::to_string(1000 + i * 997))))));
  }
  for (size_t i = 0; i < pending.size(); ++i) {
    Fetched f = pending[i].get();
    ASSERT_FALSE(f.error) << i << ": " << f.error->display();
    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(f.body_size, 1000 + i * 997) << i;
    EXPECT_TRUE(f.pattern_ok) << i;
  }
}

// A streamed body whose next piece cannot be read ends the request with the
// reason, after part of it has gone out.
class FailingChunks final : public BodyChunks {
 public:
  Result<std::optional<Bytes>> next() override {
    if (sent_++ == 0) return std::optional<Bytes>(Bytes(kBodyChunkBytes, 'a'));
    return CoreError::io("диск отключён");
  }

 private:
  int sent_ = 0;
};

TEST_F(TransportTest, AStreamThatFailsEndsTheRequestWithTheReason) {
  HttpRequest req = get(server_->url("/echo"));
  req.method = "PUT";
  StreamBody body;
  body.chunks = std::make_unique<FailingChunks>();
  body.size = 3 * kBodyChunkBytes;
  req.body = std::move(body);
  auto f = run(fetch(transport(), std::move(req)));
  ASSERT_TRUE(f.error);
  EXPECT_EQ(f.error->kind(), CoreError::Kind::Network);
  EXPECT_NE(f.error->display().find("диск отключён"), std::string::npos) << f.error->display();
}

// A client dropped while one of its transfers still runs (its body
// abandoned half read) ends that transfer and leaves nothing behind that a
// later client trips over.
asio::awaitable<int> drop_client_mid_transfer(std::string big, std::string small) {
  {
    auto first = transport();
    auto answer = co_await first->send(get(big));
    if (!answer.ok()) co_return -1;
    auto chunk = co_await answer->next_chunk();
    if (!chunk.ok()) co_return -2;
  }
  auto second = co_await transport()->send(get(small));
  co_return second.ok() ? second->status() : -3;
}

TEST_F(TransportTest, AClientDroppedMidTransferLeavesTheNextOneWorking) {
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(run(drop_client_mid_transfer(server_->url("/bytes/200000000"),
                                           server_->url("/status/204"))),
              204);
  }
}

TEST_F(TransportTest, InvalidHeaderFailsBeforeSending) {
  // Nothing listens on this port: a refusal to connect would show that the
  // request had been started.
  int port = bm::test::free_port();
  for (std::string value :
       {std::string("a\r\nX-Injected: 1"), std::string("nul\0", 4), std::string("bell\x07")}) {
    HttpRequest req = get("http://127.0.0.1:" + std::to_string(port) + "/");
    req.headers = {{"X-Value", value}};
    auto f = run(fetch(transport(), std::move(req)));
    ASSERT_TRUE(f.error);
    EXPECT_EQ(f.error->kind(), CoreError::Kind::Network);
    EXPECT_EQ(f.error->text(), "недопустимое значение заголовка X-Value");
  }
  TransportConfig bad_agent;
  bad_agent.user_agent = "Brimsel\n";
  auto built = make_transport(bad_agent);
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().kind(), CoreError::Kind::Network);
}

TEST_F(TransportTest, RefusedConnection) {
  int port = bm::test::free_port();
  auto f = run(fetch(transport(), get("http://127.0.0.1:" + std::to_string(port) + "/")));
  ASSERT_TRUE(f.error);
  EXPECT_EQ(f.error->kind(), CoreError::Kind::Network);
  EXPECT_TRUE(f.error->text().starts_with("не удалось соединиться (")) << f.error->text();
  EXPECT_EQ(reply_of(*f.error).code, "network");
}

TEST_F(TransportTest, ConnectTimeout) {
  // A listener whose accept queue is full drops further connection attempts
  // silently, like a firewall that swallows them.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(s, 0), 0);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  int filler = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";

  EXPECT_EQ(transport()->client().connect_timeout(), std::chrono::seconds(10));
  TransportConfig config;
  config.connect_timeout = std::chrono::milliseconds(700);
  auto started = std::chrono::steady_clock::now();
  auto f = run(fetch(transport(config), get(url)));
  auto took = std::chrono::steady_clock::now() - started;
  close(filler);
  close(s);
  ASSERT_TRUE(f.error);
  EXPECT_TRUE(f.error->text().starts_with("превышено время ожидания (")) << f.error->text();
  EXPECT_GE(took, std::chrono::milliseconds(600));
}

// TLS: a server whose certificate comes from a test CA.
class TlsTest : public ::testing::Test {
 protected:
  // Made on the first test: a failure in SetUp fails the test, where one in
  // SetUpTestSuite would only mark the tests as skipped.
  void SetUp() override {
    if (!suite_ready_) {
      SetUpSuite();
      suite_ready_ = true;
    }
  }
  static inline bool suite_ready_ = false;
  static void SetUpSuite() {
    dir_ = new bm::test::TempDir();
    ca_ = new bm::test::TestCa(bm::test::make_test_ca(dir_->path().string()));
    server_ = new bm::test::TestServer(ca_);
  }
  static void TearDownTestSuite() {
    suite_ready_ = false;
    delete server_;
    delete ca_;
    delete dir_;
  }
  static bm::test::TempDir* dir_;
  static bm::test::TestCa* ca_;
  static bm::test::TestServer* server_;
};
bm::test::TempDir* TlsTest::dir_ = nullptr;
bm::test::TestCa* TlsTest::ca_ = nullptr;
bm::test::TestServer* TlsTest::server_ = nullptr;

TEST_F(TlsTest, OrganisationCaIsTrusted) {
  TransportConfig config;
  config.ca_certs = {bm::test::read_file(ca_->ca_pem)};
  auto f = run(fetch(transport(config), get(server_->url("/status/204"))));
  ASSERT_FALSE(f.error) << f.error->display();
  EXPECT_EQ(f.status, 204);

  TransportConfig broken;
  broken.ca_certs = {"-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"};
  auto built = make_transport(broken);
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().kind(), CoreError::Kind::Network);
}

struct CountingRebuild {
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  // Built configs in order: the first build, then each reload.
  std::vector<TransportConfig> configs;
  DefaultTransport::Rebuild function() {
    auto c = calls;
    auto list = std::make_shared<std::vector<TransportConfig>>(configs);
    return [c, list] {
      int n = c->fetch_add(1);
      return build_http_client((*list)[std::min<size_t>(n, list->size() - 1)]);
    };
  }
};

TEST_F(TlsTest, UntrustedCertificateReloadsOnceAndRetries) {
  CountingRebuild rebuild;
  rebuild.configs = {TransportConfig{}};
  auto made = DefaultTransport::create_with(rebuild.function());
  ASSERT_TRUE(made.ok());
  std::shared_ptr<HttpTransport> t = made.value();
  EXPECT_EQ(*rebuild.calls, 1);

  auto f = run(fetch(t, get(server_->url("/status/204"))));
  ASSERT_TRUE(f.error);
  EXPECT_EQ(*rebuild.calls, 2);  // one reload, then the second attempt failed alike
  EXPECT_TRUE(f.error->text().starts_with(
      "сервер предъявил сертификат, которому это устройство не доверяет."))
      << f.error->text();
  EXPECT_NE(f.error->text().find("unable to get local issuer certificate"), std::string::npos);
  EXPECT_EQ(reply_of(*f.error).code, "tls_untrusted");

  // Within 30 seconds: the error at once, no reload.
  auto g = run(fetch(t, get(server_->url("/status/204"))));
  ASSERT_TRUE(g.error);
  EXPECT_EQ(*rebuild.calls, 2);
}

TEST_F(TlsTest, ReloadedRootsLetTheRetrySucceed) {
  // The system store gains the authority between the first build and the
  // reload, as when the user installs it while the app runs.
  CountingRebuild rebuild;
  TransportConfig with_ca;
  with_ca.ca_certs = {bm::test::read_file(ca_->ca_pem)};
  rebuild.configs = {TransportConfig{}, with_ca};
  auto made = DefaultTransport::create_with(rebuild.function());
  ASSERT_TRUE(made.ok());
  std::shared_ptr<HttpTransport> t = made.value();
  auto f = run(fetch(t, get(server_->url("/status/204"))));
  ASSERT_FALSE(f.error) << f.error->display();
  EXPECT_EQ(f.status, 204);
  EXPECT_EQ(*rebuild.calls, 2);
  // Later requests go through the reloaded client.
  auto g = run(fetch(t, get(server_->url("/status/204"))));
  EXPECT_FALSE(g.error);
}

TEST_F(TlsTest, StreamedUploadIsNotSentAgain) {
  CountingRebuild rebuild;
  TransportConfig with_ca;
  with_ca.ca_certs = {bm::test::read_file(ca_->ca_pem)};
  rebuild.configs = {TransportConfig{}, with_ca};
  auto made = DefaultTransport::create_with(rebuild.function());
  ASSERT_TRUE(made.ok());
  std::shared_ptr<HttpTransport> t = made.value();
  bm::test::TempDir dir;
  bm::test::write_file(dir.file("up"), "content");
  HttpRequest req = get(server_->url("/echo"));
  req.method = "PUT";
  req.body = std::move(open_file_body(dir.file("up"))).value();
  auto f = run(fetch(t, std::move(req)));
  ASSERT_TRUE(f.error);
  EXPECT_EQ(*rebuild.calls, 2);  // the reload happened
  EXPECT_EQ(reply_of(*f.error).code, "tls_untrusted");
}

}  // namespace
}  // namespace bm::transport
