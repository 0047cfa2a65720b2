#include "drive/webdav/webdav_server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <mutex>
#include <set>

#include "crypto/random.h"
#include "drive/fs/changes.h"
#include "drive/webdav/dav_gate.h"
#include "drive/webdav/dav_handler.h"
#include "encoding/base64.h"
#include "log/log.h"
#include "runtime/runtime.h"
#include "secrets/secret_store.h"

namespace bm::drive {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr std::string_view kTarget = "bm_core::webdav::server";
// A request body is held in memory while it is handled.
constexpr uint64_t kBodyLimit = 256ull * 1024 * 1024;
// A file's content goes out in writes of up to this much, several buffers
// (the cache's blocks) gathered into one write.
constexpr size_t kStreamBatch = 4 * 1024 * 1024;

// A write's completion condition that lets each system call take the whole
// batch: Asio's own stops every call at 64 KiB.
struct WholeBatch {
  size_t operator()(const boost::system::error_code& ec, size_t) const {
    return ec ? 0 : kStreamBatch;
  }
};

}  // namespace

struct WebdavServer::State {
  State(asio::any_io_executor ex, std::string password, std::array<uint8_t, 32> secret,
        DavClocks clocks, BmFs fs, std::string prefix)
      : acceptor(ex),
        auth(password, secret, std::move(clocks)),
        handler(std::move(fs), prefix),
        prefix(std::move(prefix)) {}

  tcp::acceptor acceptor;
  WebdavAuth auth;
  DavHandler handler;
  std::string prefix;

  std::mutex sockets_mutex;
  std::set<std::shared_ptr<tcp::socket>> sockets;
  bool stopped = false;

  // Each socket and the acceptor are closed on their own strand, where
  // their operations run.
  void close_all(std::shared_ptr<State> self) {
    std::lock_guard g(sockets_mutex);
    stopped = true;
    asio::post(acceptor.get_executor(), [self] {
      boost::system::error_code ignored;
      self->acceptor.close(ignored);
    });
    for (auto& s : sockets) {
      asio::post(s->get_executor(), [s] {
        boost::system::error_code ignored;
        s->close(ignored);
      });
    }
    sockets.clear();
  }
};

namespace {

using Request = http::request<http::string_body>;

DavRequest to_dav(const Request& req) {
  DavRequest r;
  r.method = std::string(req.method_string());
  r.target = std::string(req.target());
  for (const auto& f : req)
    r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  r.body = req.body();
  return r;
}

// Takes the answer's body text over.
asio::awaitable<bool> write_answer(tcp::socket& socket, DavResponse& answer, bool keep_alive,
                                   unsigned version, bool head) {
  http::response<http::string_body> res;
  res.version(version);
  res.result(static_cast<unsigned>(answer.status));
  for (const auto& [k, v] : answer.headers) res.insert(k, v);
  res.keep_alive(keep_alive);
  boost::system::error_code ec;
  if (answer.reader || (head && answer.length > 0)) {
    res.content_length(answer.length);
    http::response_serializer<http::string_body> sr(res);
    co_await http::async_write_header(socket, sr, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return false;
    uint64_t left = answer.reader ? answer.length : 0;
    std::vector<asio::const_buffer> gathered;
    while (left > 0) {
      auto pieces = co_await answer.reader->read_pieces(std::min<uint64_t>(left, kStreamBatch));
      if (!pieces || pieces->empty()) co_return false;  // the length was promised: close
      gathered.clear();
      for (const auto& piece : *pieces) {
        // Never more than promised, whatever the reader hands out.
        const size_t n = std::min<uint64_t>(piece.size, left);
        if (n == 0) break;
        gathered.emplace_back(piece.bytes, n);
        left -= n;
      }
      if (gathered.empty()) co_return false;
      WholeBatch whole;
      co_await asio::async_write(socket, gathered, whole,
                                 asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return false;
    }
    co_return true;
  }
  res.body() = std::move(answer.body);
  res.prepare_payload();
  co_await http::async_write(socket, res, asio::redirect_error(asio::use_awaitable, ec));
  co_return !ec;
}

asio::awaitable<void> session(std::shared_ptr<WebdavServer::State> state,
                              std::shared_ptr<tcp::socket> socket) {
  beast::flat_buffer buffer;
  boost::system::error_code ec;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kBodyLimit);
    co_await http::async_read_header(*socket, buffer, parser,
                                     asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    const auto& head = parser.get();
    std::string method(head.method_string());
    std::string target(head.target());
    std::optional<std::string> authorization;
    if (auto it = head.find(http::field::authorization); it != head.end()) {
      authorization = std::string(it->value());
    }
    GateAnswer gate = dav_gate(state->auth, state->prefix, method, target, authorization);
    if (gate.status != 0) {
      // Refused before its body is read: the connection closes after the
      // answer when a body was announced.
      bool body_follows = !parser.is_done();
      DavResponse refusal;
      refusal.status = gate.status;
      refusal.headers = std::move(gate.headers);
      bool ok = co_await write_answer(*socket, refusal, !body_follows && head.keep_alive(),
                                      head.version(), false);
      if (!ok || body_follows || !head.keep_alive()) break;
      continue;
    }
    if (!parser.is_done() && beast::iequals(head[http::field::expect], "100-continue")) {
      http::response<http::empty_body> cont{http::status::continue_, head.version()};
      co_await http::async_write(*socket, cont, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
    }
    co_await http::async_read(*socket, buffer, parser,
                              asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    Request req = parser.release();
    bool keep_alive = req.keep_alive();
    unsigned version = req.version();
    bool is_head = req.method() == http::verb::head;
    DavRequest dav = to_dav(req);
    DavResponse answer = co_await state->handler.handle(std::move(dav));
    bool ok = co_await write_answer(*socket, answer, keep_alive, version, is_head);
    if (!ok || !keep_alive) break;
  }
  std::lock_guard g(state->sockets_mutex);
  boost::system::error_code ignored;
  socket->shutdown(tcp::socket::shutdown_both, ignored);
  socket->close(ignored);
  state->sockets.erase(socket);
}

asio::awaitable<void> accept_loop(std::shared_ptr<WebdavServer::State> state) {
  for (;;) {
    // Each connection runs on a strand of its own.
    auto socket =
        std::make_shared<tcp::socket>(asio::make_strand(runtime::Runtime::instance().executor()));
    boost::system::error_code ec;
    co_await state->acceptor.async_accept(*socket, asio::redirect_error(asio::use_awaitable, ec));
    {
      std::lock_guard g(state->sockets_mutex);
      if (state->stopped) co_return;
      if (ec) {
        log::error(kTarget, "WebDAV-сервер остановлен: " + ec.message());
        co_return;
      }
      state->sockets.insert(socket);
    }
    socket->set_option(tcp::no_delay(true), ec);
    auto task = session(state, socket);
    asio::co_spawn(socket->get_executor(), std::move(task), asio::detached);
  }
}

Result<std::string> new_password() {
  std::array<uint8_t, 24> raw{};
  if (auto st = crypto::fill_random(raw); !st) return std::move(st).error();
  return base64url_encode(raw.data(), raw.size());
}

}  // namespace

asio::awaitable<Result<std::unique_ptr<WebdavServer>>> WebdavServer::start(
    SecretStore& secrets, std::string_view volume_name, BmFs fs, uint16_t port, DavClocks clocks) {
  auto stored = co_await secrets.get(std::string(kWebdavPasswordSecret));
  if (!stored) co_return std::move(stored).error();
  std::string password;
  if (*stored && (*stored)->size() >= 32) {
    password = **stored;
  } else {
    auto made = new_password();
    if (!made) co_return std::move(made).error();
    password = std::move(made).value();
    auto saved = co_await secrets.set(std::string(kWebdavPasswordSecret), password);
    if (!saved) co_return std::move(saved).error();
  }
  auto prefix = dav_prefix(volume_name);
  if (!prefix) co_return std::move(prefix).error();
  std::array<uint8_t, 32> secret{};
  if (auto st = crypto::fill_random(secret); !st) co_return std::move(st).error();

  // Writes that a crash or a failed flush cut off left their temporary
  // files; no write of this drive is running yet.
  auto sweep = [&fs] { return sweep_put_leftovers(fs); };
  if (size_t swept = co_await runtime::spawn_blocking(std::move(sweep)); swept > 0) {
    log::info(kTarget, "удалены временные файлы незаконченных записей",
              {{"count", std::to_string(swept)}});
  }

  auto ex = asio::make_strand(runtime::Runtime::instance().executor());
  auto state =
      std::make_shared<State>(ex, password, secret, std::move(clocks), std::move(fs), *prefix);
  boost::system::error_code ec;
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  state->acceptor.open(endpoint.protocol(), ec);
  if (!ec) state->acceptor.bind(endpoint, ec);
  if (!ec) state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  tcp::endpoint local;
  if (!ec) local = state->acceptor.local_endpoint(ec);
  if (ec) co_return CoreError::io_from(ec);

  std::unique_ptr<WebdavServer> server(new WebdavServer());
  server->state_ = state;
  server->password_ = std::move(password);
  server->prefix_ = *prefix;
  server->port_ = local.port();
  server->url_ = "http://127.0.0.1:" + std::to_string(local.port()) + *prefix + "/";
  auto loop = accept_loop(state);
  asio::co_spawn(state->acceptor.get_executor(), std::move(loop), asio::detached);
  log::info(kTarget, "WebDAV-сервер запущен", {{"url", server->url_}});
  co_return server;
}

WebdavServer::~WebdavServer() {
  if (state_) state_->close_all(state_);
}

}  // namespace bm::drive
