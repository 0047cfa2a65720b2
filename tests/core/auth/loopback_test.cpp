// The loopback listener as a browser meets it: driven by the curl command
// line over real sockets.

#include "auth/loopback.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "core/support/child_process.h"

namespace bm::auth {
namespace {

namespace asio = boost::asio;

// Runs the curl command line and gives everything it wrote to standard
// output (with -i: the answer's head exactly as received, then the body).
std::string curl(const std::string& args) {
  // A refused connection leaves standard output empty, so "" from this helper means nobody
  // answered. The time limit keeps a listener that never replies from hanging the test.
  return test::command_output("curl -s -i --max-time 10 " + args + " 2>/dev/null").out;
}

// One listener waiting on a thread of its own.
class Running {
 public:
  explicit Running(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto bound = LoopbackListener::bind(io_.get_executor());
    if (!bound) {
      ADD_FAILURE() << bound.error().display();
      return;
    }
    listener_ = std::move(bound).value();
    // Spawned before the thread starts: run() returns at once when the context has no work, and
    // the wait would then never proceed.
    asio::co_spawn(listener_->strand(), deliver(limit), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Running() {
    // Stopping first makes run() return even while a wait of up to 30 seconds is pending. The join
    // must finish before the members go, since the thread uses them.
    io_.stop();
    // No thread was started if bind failed, and joining such a thread object throws.
    if (thread_.joinable()) thread_.join();
  }
  asio::awaitable<void> deliver(std::chrono::milliseconds limit) {
    auto r = co_await listener_->wait(limit);
    // Runs on the listener's thread and wakes the test blocked in result().
    promise_.set_value(std::move(r));
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(listener_->port()); }
  // Blocks until deliver() has a result. Call it once per Running: a promise gives out its future
  // a single time, and a second get_future() throws.
  Result<BrowserReturn> result() { return promise_.get_future().get(); }

 private:
  asio::io_context io_;
  std::unique_ptr<LoopbackListener> listener_;
  std::promise<Result<BrowserReturn>> promise_;
  std::thread thread_;
};

// The whole expected page, spelled out here so that answers are compared byte for byte.
std::string page_of(const std::string& text) {
  return "<!doctype html><html lang=\"ru\"><meta charset=\"utf-8\"><title>Brimsel</title>"
         "<body style=\"font-family:system-ui;margin:3em\"><p>" +
         text + "</p></body></html>";
}

TEST(Loopback, OtherRequestsGetTheBare404AndTheReturnIsAnswered) {
  ASSERT_EQ(kLoopbackNotFound.size(), 64u);
  Running run;
  EXPECT_EQ(curl("'" + run.base() + "/favicon.ico'"), std::string(kLoopbackNotFound));
  EXPECT_EQ(curl("-X POST '" + run.base() + "/cb?code=c&state=s'"), std::string(kLoopbackNotFound));
  // The method is matched by case: "get" is refused although path and query are right. None of
  // these three requests ends the wait, as the next one is still answered.
  EXPECT_EQ(curl("-X get '" + run.base() + "/cb?code=c&state=s'"), std::string(kLoopbackNotFound));

  // Checks decoding too: "+" becomes a space, and of two state values the last wins. The single
  // quotes keep the shell from splitting the command at "&".
  std::string answer = curl("'" + run.base() + "/cb?code=the+code&state=st&state=st2'");
  std::string page = page_of(std::string(kLoopbackSuccessText));
  EXPECT_EQ(answer,
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
  auto got = run.result();
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->code, "the code");
  EXPECT_EQ(got->state, "st2");
  EXPECT_EQ(curl("'" + run.base() + "/cb?code=c&state=s'"), "")
      << "the port is closed after the return";
}

TEST(Loopback, AnErrorAnswerGetsTheFailurePage) {
  Running run;
  std::string answer =
      curl("'" + run.base() + "/cbx?error=access_denied&error_description=nope&code=c&state=s'");
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(answer.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find(page_of(std::string(kLoopbackFailureText))), std::string::npos);
  auto got = run.result();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), CoreError::Kind::Other);
  EXPECT_EQ(got.error().display(), "Сервер отказал во входе: access_denied");
}

TEST(Loopback, AReturnWithoutStateIsIncomplete) {
  Running run;
  std::string answer = curl("'" + run.base() + "/cb?code=c'");
  EXPECT_EQ(answer.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << answer;
  auto got = run.result();
  ASSERT_FALSE(got);
  // The text speaks of a missing code although only the state is absent: both cases share it.
  EXPECT_EQ(got.error().display(), "вход не завершён: в ответе браузера нет кода");
}

TEST(Loopback, ARequestOverTheSizeLimitIsHandledByItsFirstLine) {
  Running run;
  // One header of 20000 bytes: the blank line comes only after the limit.
  std::string big(20000, 'a');
  std::string answer = curl("-H 'X-Big: " + big + "' '" + run.base() + "/cb?code=c&state=s'");
  auto got = run.result();
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->code, "c");
  EXPECT_EQ(got->state, "s");
}

TEST(Loopback, NoReturnWithinTheLimitEndsTheWaitAndClosesThePort) {
  Running run(std::chrono::milliseconds(300));
  // Returns once the 300 ms limit has passed, so the request below comes after the wait is over.
  auto got = run.result();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), CoreError::Kind::LoginIncomplete);
  EXPECT_EQ(got.error().display(), "вход не завершён: браузер не вернулся в приложение вовремя");
  EXPECT_EQ(curl("'" + run.base() + "/cb?code=c&state=s'"), "");
}

TEST(Loopback, PageLengthCountsBytes) {
  std::string answer = loopback_page_answer(true);
  // The 4 skips the blank line's "\r\n\r\n", leaving the body alone.
  size_t body = answer.find("\r\n\r\n") + 4;
  std::string page = answer.substr(body);
  EXPECT_NE(answer.find("Content-Length: " + std::to_string(page.size()) + "\r\n"),
            std::string::npos);
  // page_of("") is the markup without text, so the text itself must take more than 30 bytes.
  EXPECT_GT(page.size(), page_of("").size() + 30) << "Cyrillic letters count two bytes";
}

}  // namespace
}  // namespace bm::auth
