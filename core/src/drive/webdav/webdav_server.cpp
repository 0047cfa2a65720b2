#include "drive/webdav/webdav_server.h"

#include <sys/ioctl.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <functional>
#include <map>
#include <mutex>

#include "crypto/random.h"
#include "drive/fs/changes.h"
#include "drive/fs/names.h"
#include "drive/fs/pending_writes.h"
#include "drive/fs/replacing.h"
#include "drive/webdav/dav_framing.h"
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
// A file's content goes out in writes of up to this much, several buffers
// (the cache's blocks) gathered into one write.
constexpr size_t kStreamBatch = 4 * 1024 * 1024;
// A PUT's body goes to its spool in pieces of this size.
constexpr size_t kSpoolPiece = 256 * 1024;
// A PUT whose Content-Length is at most this is read into memory and
// uploaded from there: a temporary file, its sync and its removal would cost
// more than the small file's upload itself.
constexpr uint64_t kMemoryPutBytes = 64 * 1024;
// Open connections at most; past it one is closed to make room (see
// State::admit), and a new one is refused when none may go.
constexpr size_t kMaxConnections = 128;
// An answer whose reader took nothing for this long counts as stalled: its
// connection may go to make room.
constexpr std::chrono::seconds kStalledWrite{2};
// A connection that completed a request is kept this long ahead of new ones.
constexpr std::chrono::seconds kIdleGrace{5};
// One write of an answer that takes longer than this ends its connection.
constexpr std::chrono::seconds kWriteTimeout{60};
// A connection waits this long for the whole head of its next request.
constexpr std::chrono::seconds kHeadTimeout{30};
// A body that stays silent this long ends its connection.
constexpr std::chrono::seconds kBodyTimeout{60};
// What is read and dropped from a closing connection, at most.
constexpr std::chrono::seconds kLingerTime{2};
constexpr size_t kLingerBytes = 1024 * 1024;
// After the system refused an accept for want of descriptors.
constexpr std::chrono::milliseconds kAcceptPause{100};
// A head that has begun may pause this long between its pieces before its
// connection may go to make room; each piece that arrives starts it anew.
constexpr std::chrono::milliseconds kHeadPieceGrace{500};
// How often a connection that found no room looks again.
constexpr std::chrono::milliseconds kRoomPoll{10};

using Clock = std::chrono::steady_clock;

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

  // Every open connection, what it is doing and since when.
  enum class Phase {
    Fresh,        // nothing received yet
    PartialHead,  // part of a request head received
    Idle,         // a request completed, the next one not begun
    Busy,         // a request being read or handled
    Writing,      // an answer going out; `since` the last progress
    Closing,      // served or broken, draining what the client still sends
  };
  struct Conn {
    std::shared_ptr<tcp::socket> socket;
    // The descriptor as admitted, asked (never used for I/O) whether bytes
    // wait on it: the socket object belongs to its strand.
    int fd = -1;
    Phase phase = Phase::Fresh;
    Clock::time_point since;
  };
  std::mutex sockets_mutex;
  std::map<tcp::socket*, Conn> sockets;
  bool stopped = false;

  static void close_on_strand(const std::shared_ptr<tcp::socket>& s) {
    asio::post(s->get_executor(), [s] {
      boost::system::error_code ignored;
      s->close(ignored);
    });
  }

  enum class Admission { Taken, NoRoom, Stopped };

  // Takes a new connection in, or says there is no room for it yet. At the
  // cap, the oldest of the first kind that has one goes: a connection that
  // sent nothing, one already closing, one whose reader stalled, one whose
  // head paused past its grace, one idle past its grace after a completed
  // request. Bytes waiting unread on a connection keep it (its session is
  // about to read them): a flood of new connections never pushes out the
  // client whose request is arriving, in one piece or several. A connection
  // that completed a request recently, or is being served, is kept ahead of
  // the new one, which then waits for room (NoRoom) with its bytes in the
  // kernel, rather than being refused.
  Admission admit(const std::shared_ptr<tcp::socket>& s) {
    std::lock_guard g(sockets_mutex);
    if (stopped) return Admission::Stopped;
    const Clock::time_point now = Clock::now();
    if (sockets.size() >= kMaxConnections) {
      auto oldest = [&](Phase phase, Clock::duration age, bool unless_bytes) {
        auto found = sockets.end();
        for (auto it = sockets.begin(); it != sockets.end(); ++it) {
          if (it->second.phase != phase || now - it->second.since < age) continue;
          if (found != sockets.end() && it->second.since >= found->second.since) continue;
          if (unless_bytes && bytes_waiting(it->second.fd)) continue;
          found = it;
        }
        return found;
      };
      auto victim = oldest(Phase::Fresh, Clock::duration::zero(), true);
      if (victim == sockets.end()) victim = oldest(Phase::Closing, Clock::duration::zero(), false);
      if (victim == sockets.end()) victim = oldest(Phase::Writing, kStalledWrite, false);
      if (victim == sockets.end()) victim = oldest(Phase::PartialHead, kHeadPieceGrace, true);
      if (victim == sockets.end()) victim = oldest(Phase::Idle, kIdleGrace, true);
      if (victim == sockets.end()) return Admission::NoRoom;
      close_on_strand(victim->second.socket);
      sockets.erase(victim);
    }
    sockets.emplace(s.get(), Conn{s, s->native_handle(), Phase::Fresh, now});
    return Admission::Taken;
  }
  // Whether the client sent bytes that were not read yet.
  static bool bytes_waiting(int fd) {
    int n = 0;
    return fd >= 0 && ::ioctl(fd, FIONREAD, &n) == 0 && n > 0;
  }
  void mark(tcp::socket* s, Phase phase) {
    std::lock_guard g(sockets_mutex);
    if (auto it = sockets.find(s); it != sockets.end()) {
      it->second.phase = phase;
      it->second.since = Clock::now();
    }
  }
  void forget(tcp::socket* s) {
    std::lock_guard g(sockets_mutex);
    sockets.erase(s);
  }

  // Each socket and the acceptor are closed on their own strand, where
  // their operations run.
  void close_all(std::shared_ptr<State> self) {
    std::lock_guard g(sockets_mutex);
    stopped = true;
    asio::post(acceptor.get_executor(), [self] {
      boost::system::error_code ignored;
      self->acceptor.close(ignored);
    });
    for (auto& [raw, conn] : sockets) close_on_strand(conn.socket);
    sockets.clear();
  }
};

namespace {

using Request = http::request<http::string_body>;

// Takes the request's body over.
DavRequest to_dav(Request&& req) {
  DavRequest r;
  r.method = std::string(req.method_string());
  r.target = std::string(req.target());
  for (const auto& f : req)
    r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  r.body = std::move(req.body());
  return r;
}

// Called with true before each write of an answer and with false after it
// (the connection's write timeout and its progress); may be empty.
using WriteWatch = std::function<void(bool)>;

// Takes the answer's body text over.
asio::awaitable<bool> write_answer(tcp::socket& socket, DavResponse& answer, bool keep_alive,
                                   unsigned version, bool head, const WriteWatch& watch = {}) {
  auto writing = [&watch](bool on) {
    if (watch) watch(on);
  };
  http::response<http::string_body> res;
  res.version(version);
  res.result(static_cast<unsigned>(answer.status));
  for (const auto& [k, v] : answer.headers) res.insert(k, v);
  res.keep_alive(keep_alive);
  boost::system::error_code ec;
  if (answer.reader || (head && answer.length > 0)) {
    res.content_length(answer.length);
    http::response_serializer<http::string_body> sr(res);
    writing(true);
    co_await http::async_write_header(socket, sr, asio::redirect_error(asio::use_awaitable, ec));
    writing(false);
    if (ec) co_return false;
    uint64_t left = answer.reader ? answer.length : 0;
    if (left > 0) answer.reader->expect(left);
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
      writing(true);
      co_await asio::async_write(socket, gathered, whole,
                                 asio::redirect_error(asio::use_awaitable, ec));
      writing(false);
      if (ec) co_return false;
    }
    co_return true;
  }
  res.body() = std::move(answer.body);
  res.prepare_payload();
  writing(true);
  co_await http::async_write(socket, res, asio::redirect_error(asio::use_awaitable, ec));
  writing(false);
  co_return !ec;
}

// Closes its connection when a wait runs past its time; arming again or
// disarming ends the earlier wait. Runs on the connection's strand.
class ConnTimer {
 public:
  explicit ConnTimer(std::shared_ptr<tcp::socket> socket)
      : socket_(std::move(socket)), timer_(socket_->get_executor()) {}
  void arm(Clock::duration d) {
    uint64_t gen = ++*generation_;
    timer_.expires_after(d);
    timer_.async_wait(
        [socket = socket_, current = generation_, gen](const boost::system::error_code& ec) {
          if (ec || *current != gen) return;
          boost::system::error_code ignored;
          socket->close(ignored);
        });
  }
  void disarm() {
    ++*generation_;
    timer_.cancel();
  }

 private:
  std::shared_ptr<tcp::socket> socket_;
  asio::steady_timer timer_;
  std::shared_ptr<uint64_t> generation_ = std::make_shared<uint64_t>(0);
};

enum class ReadEnd { Done, Piece, Fault, Closed };

// Reads into the parser until its head (`head_only`) or its whole message
// is in, or until a buffer body's piece is full. `fault` holds the framing
// error of a Fault.
asio::awaitable<ReadEnd> read_into(tcp::socket& socket, beast::flat_buffer& buffer,
                                   http::basic_parser<true>& parser, bool head_only,
                                   boost::system::error_code& fault,
                                   const std::function<void()>& on_bytes = {}) {
  // The parser takes a head field by field, so its own limit sees only the
  // part not taken yet: it is offered no more than the rest of the limit.
  size_t taken = 0;
  for (;;) {
    fault = {};
    if (buffer.size() > 0 || parser.is_done() || (head_only && parser.is_header_done())) {
      auto data = buffer.data();
      std::string_view bytes(static_cast<const char*>(data.data()), data.size());
      bool cut = head_only && bytes.size() > kMaxHeadBytes - taken;
      if (cut) bytes = bytes.substr(0, kMaxHeadBytes - taken);
      size_t used = feed_parser(parser, bytes, head_only, fault);
      buffer.consume(used);
      taken += used;
      if (!fault) co_return ReadEnd::Done;
      if (fault == http::error::need_buffer) co_return ReadEnd::Piece;
      if (fault == http::error::need_more && cut) fault = http::error::header_limit;
      if (fault != http::error::need_more) co_return ReadEnd::Fault;
    }
    // A chunk trailer that runs past the limit ends here.
    if (buffer.size() > kMaxHeadBytes) {
      fault = http::error::header_limit;
      co_return ReadEnd::Fault;
    }
    boost::system::error_code ec;
    size_t n = co_await socket.async_read_some(buffer.prepare(16 * 1024),
                                               asio::redirect_error(asio::use_awaitable, ec));
    buffer.commit(n);
    if (ec) co_return ReadEnd::Closed;
    if (n > 0 && on_bytes) on_bytes();
  }
}

asio::awaitable<bool> answer_status(tcp::socket& socket, int status, unsigned version,
                                    bool keep_alive, DavHeaders headers = {}) {
  DavResponse answer;
  answer.status = status;
  answer.headers = std::move(headers);
  co_return co_await write_answer(socket, answer, keep_alive, version, false);
}

// A PUT's body into its spool, one piece at a time; the status to answer
// when it cannot be kept (0 when the spool holds the whole body and is
// synced), -1 when the connection broke.
asio::awaitable<int> spool_body(tcp::socket& socket, beast::flat_buffer& buffer,
                                http::request_parser<http::buffer_body>& parser, PutSpool& spool,
                                ConnTimer& timer) {
  // A body of known small length needs no larger piece than itself.
  size_t size = kSpoolPiece;
  if (auto length = parser.content_length(); length && *length < size) {
    size = std::max<size_t>(static_cast<size_t>(*length), 1);
  }
  std::string piece(size, '\0');
  for (;;) {
    auto& body = parser.get().body();
    body.data = piece.data();
    body.size = piece.size();
    body.more = true;
    boost::system::error_code fault;
    timer.arm(kBodyTimeout);
    ReadEnd end = co_await read_into(socket, buffer, parser, false, fault);
    timer.disarm();
    if (end == ReadEnd::Closed) co_return -1;
    if (end == ReadEnd::Fault) {
      int status = framing_status(fault);
      co_return status == 0 ? -1 : status;
    }
    // The last piece and the sync go to the disk in one step.
    std::string_view bytes(piece.data(), piece.size() - body.size);
    bool last = parser.is_done();
    auto write = [&spool, bytes, last]() -> FsResult<uint64_t> {
      if (!bytes.empty()) {
        if (auto put = spool.append(bytes); !put) return put;
      }
      if (last) return spool.finish();
      return spool.size();
    };
    auto put = co_await runtime::spawn_blocking(std::move(write));
    if (!put) co_return http_status(put.error());
    if (last) co_return 0;
  }
}

// The registration of a PUT of a drive path that names a file (none for
// one the handler will refuse or keep in the shadow store).
std::unique_ptr<WriteClaim> claim_write(const DavHandler& handler, std::string_view target) {
  auto path = drive_path_of(target, handler.prefix());
  if (!path || path_status(*path) != 0) return nullptr;
  std::vector<std::string> c = path_components(*path);
  if (c.size() < 2 || is_os_junk_name(c)) return nullptr;
  const auto& pending = handler.fs().pending_writes();
  return std::make_unique<WriteClaim>(pending, pending->begin(c));
}

asio::awaitable<void> session(std::shared_ptr<WebdavServer::State> state,
                              std::shared_ptr<tcp::socket> socket) {
  beast::flat_buffer buffer;
  ConnTimer timer(socket);
  using Phase = WebdavServer::State::Phase;
  tcp::socket* const raw = socket.get();
  bool served = false;
  // A stalled reader's answer ends after the write timeout; each write that
  // goes out counts as progress.
  const WriteWatch watch = [&state, &timer, raw](bool on) {
    if (on) {
      timer.arm(kWriteTimeout);
    } else {
      timer.disarm();
    }
    state->mark(raw, Phase::Writing);
  };
  const std::function<void()> head_begun = [&state, raw] { state->mark(raw, Phase::PartialHead); };
  for (;;) {
    // A connection that completed a request waits as idle, until the next
    // head begins (a fresh one stays fresh).
    if (served) state->mark(raw, Phase::Idle);
    http::request_parser<http::empty_body> head_parser;
    head_parser.header_limit(kMaxHeadBytes);
    head_parser.body_limit(boost::none);
    boost::system::error_code fault;
    timer.arm(kHeadTimeout);
    ReadEnd end = co_await read_into(*socket, buffer, head_parser, true, fault, head_begun);
    timer.disarm();
    state->mark(raw, Phase::Busy);
    if (end == ReadEnd::Closed) break;
    if (end != ReadEnd::Done) {
      if (int status = framing_status(fault); status != 0) {
        co_await answer_status(*socket, status, 11, false);
      }
      break;
    }
    const auto& head = head_parser.get();
    unsigned version = head.version();
    if (int status = head_status(head); status != 0) {
      co_await answer_status(*socket, status, version, false);
      break;
    }
    std::string method(head.method_string());
    std::optional<std::string_view> origin = origin_form(head.target());
    if (!origin) {
      co_await answer_status(*socket, 400, version, false);
      break;
    }
    // The gate checks Digest credentials against the target as sent; the
    // handler sees its origin form.
    std::string sent_target(head.target());
    std::string target(*origin);
    std::optional<std::string> authorization;
    if (auto it = head.find(http::field::authorization); it != head.end()) {
      authorization = std::string(it->value());
    }
    GateAnswer gate =
        dav_gate(state->auth, state->prefix, method, target, sent_target, authorization);
    bool body_follows = !head_parser.is_done();
    if (gate.status != 0) {
      // Refused before its body is read: the connection closes after the
      // answer when a body was announced.
      bool keep = !body_follows && head.keep_alive();
      bool ok =
          co_await answer_status(*socket, gate.status, version, keep, std::move(gate.headers));
      if (!ok || !keep) break;
      continue;
    }
    const bool is_put = head.method() == http::verb::put;
    // A file being written answers for its path from its head on: a reader
    // that comes while the body arrives waits for it.
    std::unique_ptr<WriteClaim> claim;
    if (is_put) claim = claim_write(state->handler, target);
    auto length = head_parser.content_length();
    const bool in_memory = is_put && length && *length <= kMemoryPutBytes;
    const bool spooled = is_put && !in_memory;
    std::unique_ptr<PutSpool> spool;
    if (spooled) {
      const BmFs& fs = state->handler.fs();
      std::optional<uint64_t> known;
      if (length) known = *length;
      auto open = [&fs, known] { return PutSpool::create(fs.tmp_dir(), known); };
      auto made = co_await runtime::spawn_blocking(std::move(open));
      if (!made) {
        co_await answer_status(*socket, http_status(made.error()), version, false);
        break;
      }
      spool = std::move(made).value();
    } else if (length && *length > kMaxMemoryBody) {
      co_await answer_status(*socket, 413, version, false);
      break;
    }
    if (body_follows && beast::iequals(head[http::field::expect], "100-continue")) {
      http::response<http::empty_body> cont{http::status::continue_, version};
      boost::system::error_code ec;
      co_await http::async_write(*socket, cont, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
    }
    DavRequest dav;
    bool keep_alive = head.keep_alive();
    if (spooled) {
      http::request_parser<http::buffer_body> body_parser(std::move(head_parser));
      body_parser.body_limit(boost::none);
      int status = co_await spool_body(*socket, buffer, body_parser, *spool, timer);
      if (status < 0) break;
      if (status > 0) {
        co_await answer_status(*socket, status, version, false);
        break;
      }
      auto req = body_parser.release();
      dav.method = std::string(req.method_string());
      dav.target = std::string(req.target());
      for (const auto& f : req)
        dav.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
      dav.spool = std::move(spool);
    } else {
      http::request_parser<http::string_body> body_parser(std::move(head_parser));
      body_parser.body_limit(kMaxMemoryBody);
      timer.arm(kBodyTimeout);
      end = co_await read_into(*socket, buffer, body_parser, false, fault);
      timer.disarm();
      if (end == ReadEnd::Closed) break;
      if (end != ReadEnd::Done) {
        if (int status = framing_status(fault); status != 0) {
          co_await answer_status(*socket, status, version, false);
        }
        break;
      }
      dav = to_dav(body_parser.release());
    }
    dav.target = target;
    dav.claim = std::move(claim);
    bool is_head = dav.method == "HEAD";
    DavResponse answer = co_await state->handler.handle(std::move(dav));
    bool ok = co_await write_answer(*socket, answer, keep_alive, version, is_head, watch);
    state->mark(raw, Phase::Busy);
    served = true;
    if (!ok || !keep_alive) break;
  }
  // A connection closed with input still unread would lose its last answer
  // to the reset that the close sends: the answer goes first, then what the
  // client still sends is read and dropped for a moment. A burst of
  // connections that end together must not hold the cap against new ones
  // while they drain.
  state->mark(raw, Phase::Closing);
  boost::system::error_code ec;
  socket->shutdown(tcp::socket::shutdown_send, ec);
  if (!ec) {
    timer.arm(kLingerTime);
    std::array<char, 16 * 1024> sink{};
    size_t drained = 0;
    while (drained < kLingerBytes) {
      size_t n = co_await socket->async_read_some(asio::buffer(sink),
                                                  asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      drained += n;
    }
  }
  timer.disarm();
  // Out of the table before the descriptor is freed for another socket.
  state->forget(socket.get());
  boost::system::error_code ignored;
  socket->close(ignored);
}

bool out_of_descriptors(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec.value() == ENFILE;
}

asio::awaitable<void> accept_loop(std::shared_ptr<WebdavServer::State> state) {
  bool complained = false;
  for (;;) {
    // Each connection runs on a strand of its own.
    auto socket =
        std::make_shared<tcp::socket>(asio::make_strand(runtime::Runtime::instance().executor()));
    boost::system::error_code ec;
    co_await state->acceptor.async_accept(*socket, asio::redirect_error(asio::use_awaitable, ec));
    {
      std::lock_guard g(state->sockets_mutex);
      if (state->stopped) co_return;
    }
    if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) {
      log::error(kTarget, "WebDAV-сервер остановлен: " + ec.message());
      co_return;
    }
    if (ec) {
      // A refused accept never ends the server: short of descriptors it
      // waits a moment for connections to close, else it goes on at once.
      if (!complained) {
        log::warn(kTarget, "WebDAV: соединение не принято: " + ec.message());
        complained = true;
      }
      if (out_of_descriptors(ec)) {
        asio::steady_timer pause(co_await asio::this_coro::executor, kAcceptPause);
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      }
      continue;
    }
    complained = false;
    // No room: the connection waits, and so do the ones behind it in the
    // listen queue, until one of those open ends or may go.
    using Admission = WebdavServer::State::Admission;
    Admission admitted = state->admit(socket);
    while (admitted == Admission::NoRoom) {
      asio::steady_timer pause(co_await asio::this_coro::executor, kRoomPoll);
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      admitted = state->admit(socket);
    }
    if (admitted == Admission::Stopped) {
      boost::system::error_code ignored;
      socket->close(ignored);
      co_return;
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
  // Destinations that an overwriting move of an earlier run left aside.
  settle_asides_later(fs, std::nullopt);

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
  state->handler.set_port(local.port());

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
