#pragma once

// The one-shot HTTP listener on 127.0.0.1 that a browser returns to after the
// server's sign-in page: it answers every request that is not "GET /cb…" with
// a bare 404 and keeps waiting, answers the first "/cb" request with a small
// page, and then closes.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "error/result.h"

namespace bm::auth {

// The exact answer to anything but a sign-in return (64 bytes).
inline constexpr std::string_view kLoopbackNotFound =
    "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
inline constexpr std::string_view kLoopbackSuccessText =
    "Вход выполнен. Можно вернуться в приложение Brimsel.";
inline constexpr std::string_view kLoopbackFailureText =
    "Вход не выполнен. Вернитесь в приложение и попробуйте ещё раз.";
// A request is read until its blank line, its end, or past this many bytes.
inline constexpr size_t kLoopbackRequestLimit = 16384;
inline constexpr std::chrono::seconds kLoopbackWait{600};

// The head and page of the answer to a sign-in return.
std::string loopback_page_answer(bool success);

// What the browser brought back.
struct BrowserReturn {
  std::string code;
  std::string state;
};

class LoopbackListener {
 public:
  // Binds 127.0.0.1 on a port the system chooses; Io with the system's text
  // when binding or reading the port fails. Every operation of the listener
  // runs on its own strand of `executor`.
  static Result<std::unique_ptr<LoopbackListener>> bind(boost::asio::any_io_executor executor);

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}/cb"
  std::string redirect_uri() const;
  // The strand the waiting task must run on.
  const boost::asio::strand<boost::asio::any_io_executor>& strand() const { return strand_; }

  // Serves one connection at a time until a "GET /cb…" request came, within
  // `limit` over all of it; then the listening socket is closed. Results: the
  // code and state; Other "Сервер отказал во входе: {error}"; LoginIncomplete
  // "в ответе браузера нет кода", "неразборчивый ответ браузера: {}" or
  // "браузер не вернулся в приложение вовремя"; Io when accepting or reading
  // fails. Must run on strand().
  boost::asio::awaitable<Result<BrowserReturn>> wait(std::chrono::milliseconds limit);

  void close();

 private:
  explicit LoopbackListener(boost::asio::strand<boost::asio::any_io_executor> strand)
      : strand_(std::move(strand)), acceptor_(strand_) {}

  boost::asio::strand<boost::asio::any_io_executor> strand_;
  boost::asio::ip::tcp::acceptor acceptor_;
  uint16_t port_ = 0;
};

}  // namespace bm::auth
