/*
 * Checks the small helpers around the transport without a server: tables of inputs for image
 * detection, header rules and error texts, then file bodies read from temporary files, and finally
 * a scripted transport driven through the HttpTransport interface. Coroutines are wrapped in small
 * functions that turn their outcome into a plain value, which bm::test::run hands back to the test
 * body.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/scripted_transport.h"
#include "core/support/temp_dir.h"
#include "frame/call_reply.h"
#include "transport/body_chunks.h"
#include "transport/http_message.h"
#include "transport/image_kind.h"
#include "transport/network_error.h"

namespace bm::transport {
namespace {

TEST(ImageKind, Table) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::optional<std::string_view> kind;
  };
  // Bytes 4 to 7 of a RIFF file hold its size, so they are arbitrary here. Only bytes 8 to 11 tell
  // the two samples apart, which means a check of the first four alone would fail the table.
  std::vector<uint8_t> webp = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'E', 'B', 'P'};
  std::vector<uint8_t> riff_other = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'A', 'V', 'I', ' '};
  const Case cases[] = {
      {{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, "png"},
      {{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A}, std::nullopt},
      {{0xFF, 0xD8, 0xFF}, "jpeg"},
      {{0xFF, 0xD8}, std::nullopt},
      {webp, "webp"},
      {riff_other, std::nullopt},
      {{'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'E', 'B'}, std::nullopt},
      {{'G', 'I', 'F', '8', '9', 'a'}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(image_kind(c.bytes), c.kind) << c.bytes.size();
  }
}

TEST(HeaderValue, Table) {
  struct Case {
    std::string value;
    bool valid;
  };
  // Tab is the one control character let through, and bytes above 0x7F pass, as the Cyrillic row
  // shows. The NUL row gives its length explicitly: built from the bare literal, the string would
  // end at "nul" and be valid.
  const Case cases[] = {
      {"Bearer abc.def", true},
      {"tab\tinside", true},
      {"кириллица", true},
      {"", true},
      {"line\nfeed", false},
      {"carriage\rreturn", false},
      {std::string("nul\0x", 5), false},
      {"bell\x07", false},
      {"del\x7F", false},
      {"esc\x1B[0m", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_header_value(c.value), c.valid) << c.value;
  EXPECT_TRUE(valid_header_name("x-bm-device"));
  EXPECT_FALSE(valid_header_name("bad name"));
  EXPECT_FALSE(valid_header_name("X-A:\r\nInjected"));
  EXPECT_FALSE(valid_header_name(""));
}

TEST(FindHeader, CaseInsensitiveFirstMatch) {
  // Two entries differ only in case, so the lookup must ignore case and also stop at the first:
  // "a", not "b".
  HeaderList h{{"Content-Type", "a"}, {"ETag", "\"1\""}, {"content-type", "b"}};
  EXPECT_EQ(find_header(h, "CONTENT-TYPE"), "a");
  EXPECT_EQ(find_header(h, "etag"), "\"1\"");
  EXPECT_FALSE(find_header(h, "Location").has_value());
}

TEST(NetworkError, Table) {
  using C = HttpFailure::Class;
  struct Case {
    HttpFailure failure;
    const char* text;
  };
  // Causes are joined with ": " one by one, each compared with the text so far. For "a: b" with
  // causes "b", "c", "a: b: c", the first is already contained, the second gives "a: b: c", and
  // the third now matches the whole text and is dropped. The last two rows reach the same
  // untrusted-certificate message by different ways: one by its class, which also adds "unknown
  // issuer", the other by the words in its text.
  const Case cases[] = {
      {{C::Other, "outer", {"inner", "deepest"}}, "outer: inner: deepest"},
      // A cause already part of the joined text is not appended again.
      {{C::Other, "Failed to connect: Couldn't connect to server", {"Couldn't connect to server"}},
       "Failed to connect: Couldn't connect to server"},
      {{C::Other, "a: b", {"b", "c", "a: b: c"}}, "a: b: c"},
      {{C::Timeout, "Connection timed out after 1000 milliseconds", {"Timeout was reached"}},
       "превышено время ожидания (Connection timed out after 1000 milliseconds: Timeout was "
       "reached)"},
      {{C::Connect, "refused", {}}, "не удалось соединиться (refused)"},
      {{C::UnknownIssuer, "SSL certificate problem: unable to get local issuer certificate", {}},
       "сервер предъявил сертификат, которому это устройство не доверяет. Если в организации свой "
       "центр сертификации, добавьте его сертификат в настройках сети (SSL certificate problem: "
       "unable to get local issuer certificate: unknown issuer)"},
      {{C::Other, "invalid peer certificate: UnknownIssuer", {}},
       "сервер предъявил сертификат, которому это устройство не доверяет. Если в организации свой "
       "центр сертификации, добавьте его сертификат в настройках сети (invalid peer certificate: "
       "UnknownIssuer)"},
  };
  for (const auto& c : cases) {
    CoreError e = network_error(c.failure);
    EXPECT_EQ(e.kind(), CoreError::Kind::Network);
    EXPECT_EQ(e.text(), c.text);
  }
  // Both failures have the kind Network; only the reply code lets a caller tell an untrusted
  // certificate from other network trouble.
  HttpFailure untrusted{C::UnknownIssuer, "x", {}};
  EXPECT_EQ(reply_of(network_error(untrusted)).code, "tls_untrusted");
  HttpFailure refused{C::Connect, "x", {}};
  EXPECT_EQ(reply_of(network_error(refused)).code, "network");
}

// Opens the file anew and reads it to the end, returning the size of each chunk in order; an empty
// file gives an empty list.
std::vector<size_t> chunk_sizes(const std::string& path) {
  auto body = open_file_body(path);
  EXPECT_TRUE(body.ok());
  std::vector<size_t> sizes;
  while (true) {
    auto next = body->chunks->next();
    EXPECT_TRUE(next.ok());
    // EXPECT_TRUE does not stop the function, so a failed read must leave the loop here before its
    // value is touched.
    if (!next.ok() || !next.value()) break;
    sizes.push_back(next.value()->size());
  }
  return sizes;
}

TEST(BodyChunks, EmptyAndLargeFiles) {
  bm::test::TempDir dir;
  bm::test::write_file(dir.file("empty"), "");
  EXPECT_TRUE(chunk_sizes(dir.file("empty")).empty());

  // Two and a half chunks, so that the file cannot end on a chunk boundary. The loop below checks
  // an upper bound and the sum, not exact sizes, so shorter reads are allowed but lost or repeated
  // bytes that change the total are not.
  size_t size = 2 * kBodyChunkBytes + kBodyChunkBytes / 2;
  bm::test::write_file(dir.file("big"), std::string(size, 'x'));
  auto body = open_file_body(dir.file("big"));
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(body->size, size);
  size_t total = 0;
  for (size_t s : chunk_sizes(dir.file("big"))) {
    EXPECT_LE(s, kBodyChunkBytes);
    total += s;
  }
  EXPECT_EQ(total, size);

  // A missing file is reported by open_file_body itself, before any chunk is asked for.
  auto missing = open_file_body(dir.file("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), CoreError::Kind::Io);
}

TEST(BodyChunks, ReadErrorIsIo) {
  // A directory opens but cannot be read.
  int fd = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // The descriptor is valid, so the error has to come from next(), the path a read failure takes
  // in the middle of an upload.
  auto chunks = body_chunks(fd);
  auto next = chunks->next();
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(next.error().kind(), CoreError::Kind::Io);
}

// The slot is held by reference and must outlive the coroutine; the test waits in run() while its
// local is in use. A failed call is reported as 999, which matches neither expected size.
boost::asio::awaitable<std::pair<size_t, size_t>> take_twice(std::optional<HttpResponse>& slot) {
  auto first = co_await next_body_chunk(slot);
  auto second = co_await next_body_chunk(slot);
  co_return std::make_pair(first.ok() ? first->size() : 999, second.ok() ? second->size() : 999);
}

TEST(NextBodyChunk, TakenAnswerGivesEmptyBytes) {
  std::optional<HttpResponse> slot = HttpResponse::from_bytes(200, {}, Bytes(10, 1));
  auto [first, second] = bm::test::run(take_twice(slot));
  EXPECT_EQ(first, 10u);
  // Asking again once the answer is used up is a success with zero bytes, not an error. The slot
  // is looked at only after both calls, so the test does not fix which of them empties it.
  EXPECT_EQ(second, 0u);
  EXPECT_FALSE(slot.has_value());
}

// Takes the transport by shared pointer, so the coroutine keeps it alive across its suspensions,
// and folds status and body, or the error text, into one string to compare.
boost::asio::awaitable<std::string> through_the_seam(std::shared_ptr<HttpTransport> t,
                                                     HttpRequest req) {
  auto answer = co_await t->send(std::move(req));
  if (!answer.ok()) co_return "error: " + answer.error().text();
  auto body = co_await answer->read_all();
  co_return std::to_string(answer->status()) + " " + std::string(body->begin(), body->end());
}

TEST(FakeTransport, ScriptsAnswersAndRecordsStreamedBodies) {
  // The object exercised here is ScriptedTransport from the support folder, seen through the base
  // interface by the coroutine.
  auto fake = std::make_shared<bm::test::ScriptedTransport>();
  fake->push(201, {{"ETag", "\"v1\""}}, "created");
  fake->push_error(CoreError::network("down"));
  bm::test::TempDir dir;
  // Ten bytes more than one chunk, so the recorded size is right only if the recorder keeps
  // reading after the first chunk.
  bm::test::write_file(dir.file("f"), std::string(kBodyChunkBytes + 10, 'f'));
  HttpRequest put;
  put.method = "PUT";
  put.url = "https://drive.example.org/x";
  put.body = std::move(open_file_body(dir.file("f"))).value();
  EXPECT_EQ(bm::test::run(through_the_seam(fake, std::move(put))), "201 created");
  HttpRequest get;
  get.url = "https://drive.example.org/y";
  EXPECT_EQ(bm::test::run(through_the_seam(fake, std::move(get))), "error: down");
  auto seen = fake->sent();
  // Both requests are logged, including the one answered with an error.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "PUT");
  EXPECT_EQ(seen[0].body.size(), kBodyChunkBytes + 10);
  EXPECT_EQ(seen[1].url, "https://drive.example.org/y");
}

}  // namespace
}  // namespace bm::transport
