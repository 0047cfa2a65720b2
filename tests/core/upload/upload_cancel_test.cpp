// A block that fails while another is still in flight ends the upload at
// once; the transfer still in flight is cancelled and never tries again.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <thread>

#include "core/support/client_fixture.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "core/upload/pause_log.h"
#include "upload/upload_file.h"

namespace bm::upload {
namespace {

// Opens an upload of two 4-byte blocks with two transfers at once; the block
// at 0 hangs until released and then fails as a broken connection; the
// block at 4 is refused at once.
class HangingTransport final : public transport::HttpTransport {
 public:
  std::atomic<bool> released{false};
  std::atomic<int> first_block_puts{0};
  std::atomic<int> completions{0};
  std::atomic<bool> first_block_returned{false};

  boost::asio::awaitable<Result<transport::HttpResponse>> send(transport::HttpRequest r) override {
    using transport::HttpResponse;
    auto answer = [](uint16_t status, const std::string& body) {
      return HttpResponse::from_bytes(status, {}, transport::Bytes(body.begin(), body.end()));
    };
    if (r.url.ends_with("/uploads")) {
      co_return answer(
          200,
          R"({"upload_id":"u","block_size":4,"expires_at":"2030-01-01T00:00:00Z","parallel":2})");
    }
    if (r.url.ends_with("/blocks/0")) {
      ++first_block_puts;
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
      while (!released) {
        timer.expires_after(std::chrono::milliseconds(5));
        co_await timer.async_wait(boost::asio::use_awaitable);
      }
      first_block_returned = true;
      co_return CoreError::network("соединение разорвано");
    }
    if (r.url.ends_with("/blocks/4")) {
      co_return answer(403, R"({"error":{"code":"forbidden","message":"нельзя"}})");
    }
    ++completions;
    co_return answer(200, R"({"id":"n","type":"file","name":"f","etag":"e","can":{}})");
  }
  const transport::HttpClient& client() const override { return fallback_.client(); }

 private:
  test::ScriptedTransport fallback_;
};

TEST(UploadCancel, FailureEndsTheUploadAndCancelsTheTransferInFlight) {
  test::TempDir dir;
  test::write_file(dir.path() / "f", "01234567");
  auto transport = std::make_shared<HangingTransport>();
  test::Fixture f;
  f.client->set_transport(transport);
  f.sign_in(3600);
  auto pauses = std::make_shared<test::PauseLog>();
  UploadTarget target;
  target.parent_id = "root";

  auto result =
      test::run(upload_file(f.client, dir.path() / "f", "k", target, test::recorded(pauses)));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().detail().code, "forbidden");
  EXPECT_FALSE(transport->first_block_returned) << "the call did not wait for the hanging block";
  EXPECT_EQ(transport->completions, 0);

  transport->released = true;
  for (int i = 0; i < 200 && !transport->first_block_returned; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(transport->first_block_returned);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(transport->first_block_puts, 1) << "a cancelled transfer does not try again";
  EXPECT_TRUE(pauses->taken().empty());
}

}  // namespace
}  // namespace bm::upload
