// The download of an external file: the destination changes only once the
// whole body is stored, a user's own files beside it are never touched, and a
// body that breaks off or does not match its length leaves nothing behind.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "client/ops/external.h"
#include "core/client/ops_scenario.h"
#include "core/support/client_fixture.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "fs/replacing_file.h"
#include "transport/network_error.h"

namespace bm::client {

using namespace bm::test;
namespace {

namespace fs = std::filesystem;
using Kind = CoreError::Kind;
using test::read_file;
using test::TempDir;
using test::write_file;

// A body that arrives in the given pieces and then ends, or fails.
class PieceBody final : public transport::BodySource {
 public:
  PieceBody(std::vector<std::string> pieces, bool fail_at_end)
      : pieces_(std::move(pieces)), fail_(fail_at_end) {}
  // Hands out one piece per call, in order, and signals the end with an empty optional. With fail_
  // set, the call after the last piece returns the error instead of that end.
  boost::asio::awaitable<Result<std::optional<transport::Bytes>>> next() override {
    if (next_ < pieces_.size()) {
      // The index moves on before the coroutine returns, so the next call starts at the following
      // piece.
      const std::string& p = pieces_[next_++];
      co_return std::optional<transport::Bytes>(transport::Bytes(p.begin(), p.end()));
    }
    if (fail_) {
      // Cleared so that the failure is reported once; a further call would get the ordinary end of
      // the body.
      fail_ = false;
      transport::HttpFailure f;
      f.kind = transport::HttpFailure::Class::Other;
      f.text = "connection reset by peer";
      co_return transport::network_error(f);
    }
    co_return std::optional<transport::Bytes>();
  }

 private:
  std::vector<std::string> pieces_;
  size_t next_ = 0;
  bool fail_;
};

// Answers every request with one status, headers and a body in pieces, and
// keeps the addresses asked for.
class PieceTransport final : public transport::HttpTransport {
 public:
  // These fields are read on each send, so a test may set them after SetUp has already handed the
  // transport to the client.
  uint16_t status = 200;
  transport::HeaderList headers;
  std::vector<std::string> pieces;
  bool fail_at_end = false;
  std::vector<std::string> urls;

  // The body receives its own copy of the pieces, so a second request would again start from the
  // first piece.
  boost::asio::awaitable<Result<transport::HttpResponse>> send(
      transport::HttpRequest request) override {
    urls.push_back(request.url);
    co_return transport::HttpResponse(status, headers,
                                      std::make_unique<PieceBody>(pieces, fail_at_end));
  }
  const transport::HttpClient& client() const override { return inner_.client(); }

 private:
  ScriptedTransport inner_;
};

// Bare names, not recursive. The set makes the comparison independent of directory order, and
// comparing it whole reveals a leftover temporary file whatever it is called.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

struct DownloadFixture : ::testing::Test {
  std::shared_ptr<PieceTransport> transport = std::make_shared<PieceTransport>();
  std::shared_ptr<ApiClient> client;
  TempDir dir;
  fs::path dest;

  void SetUp() override {
    Fixture f;  // the usual signed-in client, moved onto this transport
    f.sign_in(3600);
    f.client->set_transport(transport);
    client = f.client;
    dest = dir.path() / "отчёт.pdf";
    // The user's own files: the destination and a file named like a partial
    // download of it.
    write_file(dest, "old content");
    write_file(dir.path() / "отчёт.pdf.part", "the user's own notes");
  }

  // Reads dest at the time of the call, so a test can point it elsewhere first.
  Result<uint64_t> download() { return run(external_download(*client, "c1", "/r.pdf", dest)); }

  // Holds only while dest is the file SetUp wrote. The exact set of names also proves that no
  // temporary file stayed behind.
  void expect_user_files_untouched() {
    EXPECT_EQ(read_file(dest), "old content");
    EXPECT_EQ(read_file(dir.path() / "отчёт.pdf.part"), "the user's own notes");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"отчёт.pdf", "отчёт.pdf.part"}));
  }
};

TEST_F(DownloadFixture, ShortBodyWithLengthFailsAndLeavesNothing) {
  transport->headers = {{"Content-Length", "1000"}};
  // 400 + 200 gives the 600 bytes named in the message, against the 1000 declared.
  transport->pieces = {std::string(400, 'a'), std::string(200, 'b')};
  auto got = download();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind(), Kind::Network);
  EXPECT_EQ(got.error().display(), "сеть: получено 600 байт из 1000: соединение прервалось");
  expect_user_files_untouched();
}

TEST_F(DownloadFixture, LongerBodyThanDeclaredFailsToo) {
  transport->headers = {{"Content-Length", "10"}};
  // The first piece already fills the declared 10 bytes, and the extra one makes 11. A check for
  // missing bytes alone would let this through.
  transport->pieces = {"0123456789", "x"};
  auto got = download();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().display(), "сеть: получено 11 байт из 10: соединение прервалось");
  expect_user_files_untouched();
}

TEST_F(DownloadFixture, BrokenStreamFailsAndLeavesNothing) {
  // No Content-Length is given here, so only the error from the stream itself can show that the
  // body is incomplete.
  transport->pieces = {"part of it"};
  transport->fail_at_end = true;
  auto got = download();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind(), Kind::Network);
  EXPECT_NE(got.error().display().find("connection reset by peer"), std::string::npos);
  expect_user_files_untouched();
}

TEST_F(DownloadFixture, FailingStatusTouchesNoFile) {
  transport->status = 404;
  // The pieces carry a JSON error instead of file content; it must become an Api error and never
  // reach the destination.
  transport->pieces = {R"({"error":{"code":"not_found","message":"нет такого пути"}})"};
  auto got = download();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind(), Kind::Api);
  EXPECT_EQ(got.error().http_status(), 404);
  expect_user_files_untouched();
}

TEST_F(DownloadFixture, WholeBodyReplacesDestinationAndSparesTheUsersPartFile) {
  // Over 1 MiB in pieces of mixed sizes, so the write buffer fills and
  // empties several times.
  std::string expected;
  for (size_t n : {1u, 700000u, 65536u, 900000u, 3u, 1048576u}) {
    // The letter comes from the number of pieces queued so far, so the six pieces are runs of 'a'
    // to 'f'. A lost, repeated or swapped piece therefore changes the result; the total is 2714116
    // bytes.
    std::string piece(n, static_cast<char>('a' + transport->pieces.size()));
    expected += piece;
    transport->pieces.push_back(piece);
  }
  transport->headers = {{"Content-Length", std::to_string(expected.size())}};
  auto got = download();
  ASSERT_TRUE(got.ok()) << got.error().display();
  EXPECT_EQ(got.value(), expected.size());
  EXPECT_EQ(read_file(dest), expected);
  EXPECT_EQ(read_file(dir.path() / "отчёт.pdf.part"), "the user's own notes");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"отчёт.pdf", "отчёт.pdf.part"}));
  // Comparing the whole list also checks that exactly one request was sent. The slash in "/r.pdf"
  // must travel as %2F inside the query.
  EXPECT_EQ(transport->urls,
            std::vector<std::string>{
                "https://drive.example/api/client/v1/external/c1/content?path=%2Fr.pdf"});
}

TEST_F(DownloadFixture, BodyWithoutLengthIsTakenAsItCame) {
  transport->pieces = {"chunked ", "answer"};
  auto got = download();
  ASSERT_TRUE(got.ok()) << got.error().display();
  // 8 bytes of "chunked " and 6 of "answer".
  EXPECT_EQ(got.value(), 14u);
  EXPECT_EQ(read_file(dest), "chunked answer");
}

TEST_F(DownloadFixture, EmptyBodyGivesAnEmptyFile) {
  // With no pieces the first read is already the end, and 0 bytes match the declared 0. That is a
  // success, so the old content must give way to an empty file.
  transport->headers = {{"Content-Length", "0"}};
  auto got = download();
  ASSERT_TRUE(got.ok()) << got.error().display();
  EXPECT_EQ(got.value(), 0u);
  EXPECT_EQ(read_file(dest), "");
}

TEST_F(DownloadFixture, MissingFolderIsAnIoError) {
  transport->pieces = {"data"};
  // The parent folder does not exist. The download must report this and must not create the
  // folder.
  dest = dir.path() / "no-such-folder" / "f.bin";
  auto got = download();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind(), Kind::Io);
  EXPECT_FALSE(fs::exists(dir.path() / "no-such-folder"));
}

TEST_F(DownloadFixture, NewFileGetsTheUsualModeBits) {
  // The umask belongs to the whole process, so it is fixed for the download and restored before
  // the first ASSERT, which could leave the test early. With 022 the usual 0666 becomes 0644; a
  // file left with private bits such as 0600 would fail.
  mode_t old = ::umask(022);
  dest = dir.path() / "new.bin";
  transport->pieces = {"data"};
  auto got = download();
  ::umask(old);
  ASSERT_TRUE(got.ok()) << got.error().display();
  EXPECT_EQ(test::mode_bits(dest), 0644u);
}

TEST(ReplacingFileTest, TemporaryNamesAreFreshAndLongNamesFit) {
  TempDir dir;
  // 250 bytes is close to the 255 that common Linux filesystems allow for a name, so a temporary
  // name made by adding a longer suffix to the full target name would not fit.
  const fs::path target = dir.path() / std::string(250, 'n');
  auto a = ReplacingFile::create_beside(target);
  auto b = ReplacingFile::create_beside(target);
  ASSERT_TRUE(a.ok()) << a.error().display();
  ASSERT_TRUE(b.ok()) << b.error().display();
  EXPECT_NE(a->temp_path(), b->temp_path());
  // A file in the target's own folder lies on the same filesystem, which a plain rename requires.
  EXPECT_EQ(a->temp_path().parent_path(), dir.path());
  const std::string data = "x";
  ASSERT_TRUE(a->write(reinterpret_cast<const uint8_t*>(data.data()), data.size()).ok());
  ASSERT_TRUE(a->commit().ok());
  // Both temporary files existed at once. After one commit and one discard, only the target
  // remains, holding the byte written through the first.
  b->discard();
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{std::string(250, 'n')}));
  EXPECT_EQ(read_file(target), "x");
}

// The same road over the real transport: the server cuts the body short.
class ExternalServerTest : public OpsServerTest {};

TEST_F(ExternalServerTest, BodyCutShortByTheServerLeavesTheDestinationAlone) {
  TempDir dir;
  const fs::path dest = dir.path() / "a.txt";
  write_file(dest, "mine");
  control().script("GET", "/api/client/v1/external/" + ids.conn + "/content",
                   {{"pass", true}, {"truncate_after", 5}});
  auto got = run(external_download(*client, ids.conn, "/a.txt", dest));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind(), Kind::Network) << got.error().display();
  EXPECT_EQ(read_file(dest), "mine");
  // A single name means the temporary file of the broken download is gone too.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.txt"}));
}

// The missing local file must be noticed before anything goes out, hence the empty request log.
TEST_F(ExternalServerTest, UploadOfAMissingFileSendsNothing) {
  TempDir dir;
  auto got = run(external_upload(*client, ids.conn, "/x.txt", (dir.path() / "gone").string()));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind(), Kind::Io);
  EXPECT_TRUE(control().requests().empty());
}

TEST_F(ExternalServerTest, UploadedBytesArriveWhole) {
  TempDir dir;
  std::string content(300000, '\0');
  // 7 and 256 share no factor, so the pattern runs through all 256 byte values before repeating.
  // Zero bytes, CR and LF are among them, which would expose any handling of the content as text.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  write_file(dir.path() / "big.bin", content);
  auto up = run(external_upload(*client, ids.conn, "/big.bin", (dir.path() / "big.bin").string()));
  ASSERT_TRUE(up.ok()) << up.error().display();
  EXPECT_EQ((*up)["size"], content.size());
  // Reads the upload back into a file that does not exist yet, so the comparison covers both
  // directions.
  auto down = run(external_download(*client, ids.conn, "/big.bin", dir.path() / "back.bin"));
  ASSERT_TRUE(down.ok()) << down.error().display();
  EXPECT_EQ(read_file(dir.path() / "back.bin"), content);
}

}  // namespace
}  // namespace bm::client
