#include "transport/curl_engine.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/cancellation.h"
#include "runtime/runtime.h"
#include "transport/curl_transfer.h"
#include "transport/network_error.h"

namespace bm::transport::detail {

namespace {

// The failure of a transfer whose request was cancelled.
constexpr const char* kCancelledText = "передача отменена";
// How many easy handles of ended transfers are kept for later requests: each
// holds libcurl's receive buffer, so an idle engine keeps a few only.
constexpr size_t kSpareHandles = 4;

std::once_flag g_curl_init;

}  // namespace

// One socket libcurl wants watched. A socket libcurl opened through us is
// watched as it is, and is let go by the reactor before libcurl closes it; a
// descriptor of libcurl's own (its resolver's) is watched through a
// duplicate, so that libcurl closing it never leaves the reactor watching a
// closed number that another socket may take.
struct CurlWatch {
  CurlWatch(const asio::any_io_executor& ex, curl_socket_t s, bool opened)
      : sd(ex), fd(s), own(opened) {}
  ~CurlWatch() { drop(); }
  CurlWatch(const CurlWatch&) = delete;
  CurlWatch& operator=(const CurlWatch&) = delete;

  // Takes the descriptor off the reactor (its waits end as aborted).
  void drop() {
    gone = true;
    if (!sd.is_open()) return;
    int d = sd.release();
    if (!own) ::close(d);
  }

  asio::posix::stream_descriptor sd;
  curl_socket_t fd;  // the number libcurl knows the socket by
  bool own;
  int want = 0;  // CURL_POLL_IN / CURL_POLL_OUT
  bool reading = false;
  bool writing = false;
  bool gone = false;
};

struct CurlEngine::State : std::enable_shared_from_this<CurlEngine::State> {
  explicit State(const asio::any_io_executor& ex) : strand(asio::make_strand(ex)), timer(strand) {}

  // Everything below is touched only on the strand.
  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer timer;
  // When libcurl wants its timeout run, if it does. The timer's one wait is
  // kept across libcurl's changes of mind (it moves its timeout at every
  // request and at most socket events): a wait that ends before the timeout
  // waits again for the rest, one that would end after it is replaced, and
  // one whose timeout was taken back ends doing nothing. Replacing or
  // cancelling the wait at every change would hand a worker an aborted wait
  // to finish each time.
  std::optional<asio::steady_timer::time_point> timeout_at;
  bool timer_waiting = false;
  // Counts the waits started, so that a replaced wait knows it is stale.
  uint64_t timer_waits = 0;
  CURLM* multi = nullptr;
  bool closed = false;
  // libcurl asked for its timeout to run now; the current round does it.
  bool due_now = false;
  int depth = 0;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> active;
  std::unordered_map<curl_socket_t, std::shared_ptr<CurlWatch>> watches;

  // Easy handles of ended transfers, reset and kept for the next requests: a
  // new handle costs libcurl its allocations (the receive buffer among them)
  // at every request. Taken by the sender on its own thread, so guarded by
  // `spare_m`.
  std::mutex spare_m;
  std::vector<CURL*> spare;
  ~State() {
    for (CURL* e : spare) curl_easy_cleanup(e);
  }
  CURL* take_easy();
  // Lets go of the ended transfer's handle: kept for later while there is
  // room, else freed.
  void release_easy(Transfer& t);

  // Runs `f` (calls into libcurl), then what they made due: libcurl's
  // timeout, the transfers that ended, the readers whose data came.
  template <class F>
  void round(F&& f) {
    ++depth;
    f();
    settle();
    --depth;
  }
  void settle();
  void finish(std::shared_ptr<Transfer> t, std::optional<HttpFailure> failure);
  void add(std::shared_ptr<Transfer> t);
  void cancel(const std::shared_ptr<Transfer>& t);
  void abort(std::shared_ptr<Transfer> t);
  void resume(const std::shared_ptr<Transfer>& t);
  void shutdown();
  std::shared_ptr<CurlWatch> watch(int descriptor, curl_socket_t s, bool own);
  void arm(const std::shared_ptr<CurlWatch>& w);
  void on_ready(const std::shared_ptr<CurlWatch>& w, int events, boost::system::error_code ec);
  void fetch(Transfer& t);
  void set_timeout(std::optional<std::chrono::milliseconds> after);
  void wait_timer();
};

namespace {

using Transfer = CurlEngine::Transfer;

// Suspends the calling task until `ready(t)` holds or the engine has
// reported an event on `t`; the caller checks again.
template <class Ready>
asio::awaitable<void> wait_event(std::shared_ptr<Transfer> t, Awaits awaits, Ready ready) {
  auto ex = co_await asio::this_coro::executor;
  auto init = [t, ex, awaits, ready](auto handler) {
    std::unique_lock g(t->m);
    if (ready(*t)) {
      g.unlock();
      asio::post(ex, std::move(handler));
      return;
    }
    t->awaits = awaits;
    t->waiter.emplace(Waiter{ex, std::move(handler)});
  };
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(init),
                                                                       asio::use_awaitable);
}

class CurlBody final : public BodySource {
 public:
  CurlBody(std::shared_ptr<CurlEngine> engine, std::shared_ptr<Transfer> t)
      : engine_(std::move(engine)), t_(std::move(t)) {}
  ~CurlBody() override {
    if (!finished_) engine_->cancel(t_);
  }
  CurlBody(const CurlBody&) = delete;
  CurlBody& operator=(const CurlBody&) = delete;

  asio::awaitable<Result<std::optional<Bytes>>> next() override {
    if (finished_) co_return std::optional<Bytes>();
    auto ready = [](Transfer& t) { return !t.body.empty() || t.done; };
    while (true) {
      {
        std::unique_lock g(t_->m);
        if (ready(*t_)) break;
      }
      co_await wait_event(t_, Awaits::Body, ready);
    }
    std::unique_lock g(t_->m);
    if (!t_->body.empty()) {
      Bytes out;
      out.swap(t_->body);
      bool was_paused = std::exchange(t_->paused, false);
      g.unlock();
      if (was_paused) engine_->resume(t_);
      co_return std::optional<Bytes>(std::move(out));
    }
    finished_ = true;
    if (t_->failure) co_return network_error(*t_->failure);
    co_return std::optional<Bytes>();
  }

 private:
  std::shared_ptr<CurlEngine> engine_;
  std::shared_ptr<Transfer> t_;
  bool finished_ = false;
};

}  // namespace

namespace {

// libcurl's calls, made from inside its own calls on the strand. They only
// record what libcurl wants; none calls back into libcurl.

int on_socket(CURL* /*easy*/, curl_socket_t s, int what, void* user, void* /*socketp*/) {
  auto* st = static_cast<CurlEngine::State*>(user);
  auto it = st->watches.find(s);
  if (what == CURL_POLL_REMOVE) {
    if (it == st->watches.end()) return 0;
    if (it->second->own) {
      // A socket of the pool stays open; a wait still set ends by itself
      // and is not passed on.
      it->second->want = 0;
    } else {
      it->second->drop();
      st->watches.erase(it);
    }
    return 0;
  }
  std::shared_ptr<CurlWatch> w;
  if (it != st->watches.end()) {
    w = it->second;
    if (!w->own) {
      // libcurl may have closed its descriptor and made another under the
      // same number without a word: the duplicate then shows a different
      // file.
      struct stat a {};
      struct stat b {};
      if (::fstat(s, &a) != 0 || ::fstat(w->sd.native_handle(), &b) != 0 || a.st_dev != b.st_dev ||
          a.st_ino != b.st_ino) {
        w->drop();
        st->watches.erase(it);
        w.reset();
      }
    }
  }
  if (!w) {
    int copy = ::fcntl(s, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return -1;
    w = st->watch(copy, s, false);
    if (!w) {
      ::close(copy);
      return -1;
    }
  }
  w->want = what & (CURL_POLL_IN | CURL_POLL_OUT);
  st->arm(w);
  return 0;
}

curl_socket_t on_open_socket(void* user, curlsocktype /*purpose*/, curl_sockaddr* address) {
  auto* st = static_cast<CurlEngine::State*>(user);
  curl_socket_t s = ::socket(address->family, address->socktype, address->protocol);
  if (s == CURL_SOCKET_BAD) return s;
  // A watch under this number is of a descriptor libcurl closed without
  // saying so; libcurl takes the new socket for the same one and may not
  // say so either, so the new one is watched for what the old one was.
  int want = 0;
  if (auto it = st->watches.find(s); it != st->watches.end()) {
    want = it->second->want;
    it->second->drop();
    st->watches.erase(it);
  }
  std::shared_ptr<CurlWatch> w = st->watch(s, s, true);
  if (!w) {
    ::close(s);
    return CURL_SOCKET_BAD;
  }
  if (want != 0) {
    w->want = want;
    st->arm(w);
  }
  return s;
}

int on_close_socket(void* user, curl_socket_t s) {
  auto* st = static_cast<CurlEngine::State*>(user);
  if (auto it = st->watches.find(s); it != st->watches.end()) {
    it->second->drop();
    st->watches.erase(it);
  }
  return ::close(s);
}

int on_timer(CURLM* /*multi*/, long timeout_ms, void* user) {
  auto* st = static_cast<CurlEngine::State*>(user);
  if (timeout_ms < 0) {
    st->set_timeout(std::nullopt);
    return 0;
  }
  if (timeout_ms == 0) {
    st->set_timeout(std::nullopt);
    st->due_now = true;
    if (st->depth == 0 && !st->closed) {
      asio::post(st->strand, [self = st->shared_from_this()] { self->round([] {}); });
    }
    return 0;
  }
  st->set_timeout(std::chrono::milliseconds(timeout_ms));
  return 0;
}

}  // namespace

void CurlEngine::State::set_timeout(std::optional<std::chrono::milliseconds> after) {
  if (!after) {
    timeout_at.reset();
    return;
  }
  const auto at = asio::steady_timer::clock_type::now() + *after;
  timeout_at = at;
  if (timer_waiting && timer.expiry() <= at) return;
  timer.expires_at(at);
  wait_timer();
}

void CurlEngine::State::wait_timer() {
  timer_waiting = true;
  const uint64_t wait = ++timer_waits;
  timer.async_wait([self = shared_from_this(), wait](boost::system::error_code ec) {
    if (wait != self->timer_waits) return;  // replaced by a later wait
    self->timer_waiting = false;
    if (ec || self->closed || !self->timeout_at) return;
    if (asio::steady_timer::clock_type::now() < *self->timeout_at) {
      self->timer.expires_at(*self->timeout_at);
      self->wait_timer();
      return;
    }
    self->timeout_at.reset();
    self->due_now = true;
    self->round([] {});
  });
}

std::shared_ptr<CurlWatch> CurlEngine::State::watch(int descriptor, curl_socket_t s, bool own) {
  auto w = std::make_shared<CurlWatch>(strand, s, own);
  boost::system::error_code ec;
  w->sd.assign(descriptor, ec);
  if (ec) {
    w->gone = true;
    return nullptr;
  }
  watches[s] = w;
  return w;
}

void CurlEngine::State::arm(const std::shared_ptr<CurlWatch>& w) {
  if (w->gone) return;
  short check = 0;
  if ((w->want & CURL_POLL_IN) != 0 && !w->reading) check |= POLLIN;
  if ((w->want & CURL_POLL_OUT) != 0 && !w->writing) check |= POLLOUT;
  if (check == 0) return;
  // The reactor reports a socket becoming ready, not one that is ready
  // already (data libcurl left unread, a socket with room to write), so the
  // socket is looked at now: a side that is ready goes to libcurl at once,
  // and only the others wait on the reactor. (A wait started on a ready
  // socket would also wake the worker that waits on the reactor, for an
  // event libcurl has been handed already.)
  int events = 0;
  pollfd p{w->sd.native_handle(), check, 0};
  if (::poll(&p, 1, 0) > 0) {
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && (check & POLLIN) != 0)
      events |= CURL_CSELECT_IN;
    if ((p.revents & (POLLOUT | POLLHUP | POLLERR)) != 0 && (check & POLLOUT) != 0)
      events |= CURL_CSELECT_OUT;
  }
  auto self = shared_from_this();
  if ((check & POLLIN) != 0 && (events & CURL_CSELECT_IN) == 0) {
    w->reading = true;
    w->sd.async_wait(asio::posix::descriptor_base::wait_read,
                     [self, w](boost::system::error_code ec) {
                       w->reading = false;
                       self->on_ready(w, CURL_CSELECT_IN, ec);
                     });
  }
  if ((check & POLLOUT) != 0 && (events & CURL_CSELECT_OUT) == 0) {
    w->writing = true;
    w->sd.async_wait(asio::posix::descriptor_base::wait_write,
                     [self, w](boost::system::error_code ec) {
                       w->writing = false;
                       self->on_ready(w, CURL_CSELECT_OUT, ec);
                     });
  }
  if (events == 0) return;
  asio::post(strand, [self, w, events] { self->on_ready(w, events, {}); });
}

void CurlEngine::State::on_ready(const std::shared_ptr<CurlWatch>& w, int events,
                                 boost::system::error_code ec) {
  if (closed || w->gone || ec == asio::error::operation_aborted) return;
  int mask = 0;
  if (ec) {
    mask = CURL_CSELECT_ERR;
  } else {
    if ((events & CURL_CSELECT_IN) != 0 && (w->want & CURL_POLL_IN) != 0) mask |= CURL_CSELECT_IN;
    if ((events & CURL_CSELECT_OUT) != 0 && (w->want & CURL_POLL_OUT) != 0)
      mask |= CURL_CSELECT_OUT;
  }
  if (mask != 0) {
    round([&] {
      int running = 0;
      curl_multi_socket_action(multi, w->fd, mask, &running);
    });
  }
  if (!closed) arm(w);
}

void CurlEngine::State::settle() {
  int running = 0;
  int kicks = 0;
  while (!closed) {
    if (due_now) {
      if (++kicks > 16) {
        // libcurl keeps asking: the rest waits for a later turn of the
        // strand so that other work is not held up.
        asio::post(strand, [self = shared_from_this()] { self->round([] {}); });
        break;
      }
      due_now = false;
      curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
      continue;
    }
    int left = 0;
    CURLMsg* msg = curl_multi_info_read(multi, &left);
    if (msg == nullptr) break;
    if (msg->msg != CURLMSG_DONE) continue;
    auto it = active.find(msg->easy_handle);
    if (it == active.end()) continue;
    std::shared_ptr<Transfer> t = it->second;
    CURLcode result = msg->data.result;
    std::optional<HttpFailure> failure;
    if (result != CURLE_OK) failure = describe_failure(*t, result);
    finish(std::move(t), std::move(failure));
  }
  // Hand what this round received (headers, body) to readers that wait for
  // it.
  for (auto& [easy, t] : active) {
    std::unique_lock g(t->m);
    if (t->waiter && t->ready_for_waiter()) t->wake(g);
  }
}

void CurlEngine::State::finish(std::shared_ptr<Transfer> t, std::optional<HttpFailure> failure) {
  long code = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
  curl_multi_remove_handle(multi, t->easy);
  active.erase(t->easy);
  release_easy(*t);
  t->stream_body.reset();
  std::unique_lock g(t->m);
  if (t->status == 0) t->status = static_cast<uint16_t>(code);
  t->failure = std::move(failure);
  t->done = true;
  t->wake(g);
}

void CurlEngine::State::add(std::shared_ptr<Transfer> t) {
  auto fail = [&](const char* text) {
    HttpFailure f;
    f.text = text;
    std::unique_lock g(t->m);
    t->failure = f;
    t->done = true;
    t->wake(g);
  };
  if (closed) {
    fail("HTTP-клиент закрыт");
  } else if (t->aborted) {
    fail(kCancelledText);
  } else if (curl_multi_add_handle(multi, t->easy) == CURLM_OK) {
    active.emplace(t->easy, std::move(t));
  } else {
    fail("не удалось начать запрос");
  }
}

void CurlEngine::State::resume(const std::shared_ptr<Transfer>& t) {
  if (t->easy == nullptr || active.count(t->easy) == 0) return;
  t->recv_held = false;
  curl_easy_pause(t->easy, t->send_held ? CURLPAUSE_SEND : CURLPAUSE_CONT);
}

void CurlEngine::State::cancel(const std::shared_ptr<Transfer>& t) {
  if (t->easy == nullptr || active.count(t->easy) == 0) return;
  curl_multi_remove_handle(multi, t->easy);
  active.erase(t->easy);
  release_easy(*t);
  t->stream_body.reset();
}

void CurlEngine::State::abort(std::shared_ptr<Transfer> t) {
  if (t->easy != nullptr && active.count(t->easy) != 0) {
    HttpFailure f;
    f.text = kCancelledText;
    finish(std::move(t), f);
  } else {
    t->aborted = true;
  }
}

CURL* CurlEngine::State::take_easy() {
  {
    std::lock_guard g(spare_m);
    if (!spare.empty()) {
      CURL* e = spare.back();
      spare.pop_back();
      return e;
    }
  }
  return curl_easy_init();
}

void CurlEngine::State::release_easy(Transfer& t) {
  CURL* e = std::exchange(t.easy, nullptr);
  // The reset drops every setting and callback of the transfer, so nothing
  // of it (its buffers, its error text) is reached through the handle again.
  curl_easy_reset(e);
  {
    std::lock_guard g(spare_m);
    if (!closed && spare.size() < kSpareHandles) {
      spare.push_back(e);
      return;
    }
  }
  curl_easy_cleanup(e);
}

void fetch_next_piece(Transfer& t) {
  if (auto st = t.owner.lock()) st->fetch(t);
}

void CurlEngine::State::fetch(Transfer& t) {
  if (t.fetching || t.easy == nullptr) return;
  auto it = active.find(t.easy);
  if (it == active.end()) return;
  t.fetching = true;
  std::shared_ptr<Transfer> held = it->second;
  std::shared_ptr<BodyChunks> chunks = t.stream_body;
  auto self = shared_from_this();
  asio::post(runtime::Runtime::instance().blocking_executor(), [self, held, chunks] {
    Result<std::optional<Bytes>> next = chunks->next();
    asio::post(self->strand, [self, held, next = std::move(next)]() mutable {
      held->fetching = false;
      if (self->closed || held->easy == nullptr || self->active.count(held->easy) == 0) return;
      held->fetched.emplace(std::move(next));
      held->send_held = false;
      self->round(
          [&] { curl_easy_pause(held->easy, held->recv_held ? CURLPAUSE_RECV : CURLPAUSE_CONT); });
    });
  });
}

void CurlEngine::State::shutdown() {
  // Every transfer still open ends with a failure, so no reader waits for
  // ever.
  while (!active.empty()) {
    std::shared_ptr<Transfer> t = active.begin()->second;
    HttpFailure f;
    f.text = "HTTP-клиент закрыт";
    finish(std::move(t), f);
  }
  closed = true;
  timer.cancel();
  curl_multi_cleanup(multi);
  multi = nullptr;
  for (auto& [s, w] : watches) w->drop();
  watches.clear();
  std::lock_guard g(spare_m);
  for (CURL* e : spare) curl_easy_cleanup(e);
  spare.clear();
}

CurlEngine::CurlEngine(ClientSettings settings)
    : settings_(std::move(settings)),
      state_(std::make_shared<State>(runtime::Runtime::instance().executor())) {}

Result<std::shared_ptr<CurlEngine>> CurlEngine::create(ClientSettings settings) {
  std::call_once(g_curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::shared_ptr<CurlEngine> engine(new CurlEngine(std::move(settings)));
  State& st = *engine->state_;
  st.multi = curl_multi_init();
  if (st.multi == nullptr) {
    HttpFailure f;
    f.text = "не удалось создать HTTP-клиент";
    return network_error(f);
  }
  curl_multi_setopt(st.multi, CURLMOPT_SOCKETFUNCTION, on_socket);
  curl_multi_setopt(st.multi, CURLMOPT_SOCKETDATA, &st);
  curl_multi_setopt(st.multi, CURLMOPT_TIMERFUNCTION, on_timer);
  curl_multi_setopt(st.multi, CURLMOPT_TIMERDATA, &st);
  return engine;
}

CurlEngine::~CurlEngine() {
  // Never inline: the last reference may go inside a handler of the strand.
  if (state_->multi == nullptr) return;
  asio::post(state_->strand, [st = state_] { st->shutdown(); });
}

// A request is added, and a body resumed, at once on the caller's thread
// when the strand is free; a cancellation always waits for the strand's next
// turn, as it may come from inside other work.
void CurlEngine::submit(std::shared_ptr<Transfer> t) {
  asio::dispatch(state_->strand, [st = state_, t = std::move(t)]() mutable {
    st->round([&] { st->add(std::move(t)); });
  });
}

void CurlEngine::resume(std::shared_ptr<Transfer> t) {
  asio::dispatch(state_->strand,
                 [st = state_, t = std::move(t)] { st->round([&] { st->resume(t); }); });
}

void CurlEngine::cancel(std::shared_ptr<Transfer> t) {
  asio::post(state_->strand,
             [st = state_, t = std::move(t)] { st->round([&] { st->cancel(t); }); });
}

void CurlEngine::abort(std::shared_ptr<Transfer> t) {
  asio::post(state_->strand, [st = state_, t = std::move(t)]() mutable {
    st->round([&] { st->abort(std::move(t)); });
  });
}

asio::awaitable<Result<HttpResponse>> CurlEngine::send(HttpRequest request) {
  auto t = std::make_shared<Transfer>();
  t->easy = state_->take_easy();
  if (t->easy == nullptr) {
    HttpFailure f;
    f.text = "не удалось начать запрос";
    co_return network_error(f);
  }
  Status configured = configure(*t, settings_, request);
  if (!configured.ok()) co_return std::move(configured).error();
  // Sockets are opened and closed through the engine, which lets the
  // reactor go of one before it is closed.
  curl_easy_setopt(t->easy, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  curl_easy_setopt(t->easy, CURLOPT_OPENSOCKETDATA, state_.get());
  curl_easy_setopt(t->easy, CURLOPT_CLOSESOCKETFUNCTION, on_close_socket);
  curl_easy_setopt(t->easy, CURLOPT_CLOSESOCKETDATA, state_.get());
  // A transfer ended during a name lookup does not wait for the lookup's
  // thread, which would hold up a runtime worker.
  curl_easy_setopt(t->easy, CURLOPT_QUICK_EXIT, 1L);
  t->owner = state_;

  auto self = shared_from_this();
  if (request.cancel) {
    std::weak_ptr<CurlEngine> engine = self;
    std::weak_ptr<Transfer> weak = t;
    auto stop = [engine, weak] {
      auto e = engine.lock();
      auto x = weak.lock();
      if (e && x) e->abort(std::move(x));
    };
    t->cancel_hook = request.cancel->on_cancel(std::move(stop));
  }
  submit(t);
  auto ready = [](Transfer& x) { return x.headers_done || x.done; };
  while (true) {
    {
      std::unique_lock g(t->m);
      if (ready(*t)) break;
    }
    co_await wait_event(t, Awaits::Headers, ready);
  }
  uint16_t status;
  HeaderList headers;
  {
    std::unique_lock g(t->m);
    if (t->done && t->failure && !t->headers_done) co_return network_error(*t->failure);
    status = t->status;
    headers = std::move(t->headers);
  }
  auto body = std::make_unique<CurlBody>(std::move(self), t);
  co_return HttpResponse(status, std::move(headers), std::move(body));
}

}  // namespace bm::transport::detail
