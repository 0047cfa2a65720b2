/*
 * Runs the update download from catalogue to stored package, and checks what is left on disk when
 * it is refused. One test serves a real folder over loopback HTTP, while the others feed prepared
 * answers through fake transports. The order seen throughout is: check the file name, fetch the
 * signature, fetch the package, verify, and keep the file under its own name. The tables count
 * requests, which shows at which of these steps a refusal happened.
 */
#include "diagnostics/update_download.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "core/support/client_fixture.h"
#include "core/support/diagnostics_signer.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/scripted_transport.h"
#include "core/support/temp_dir.h"
#include "transport/http_transport.h"

namespace bm::diagnostics {
namespace {

using test::run;
using test::ScriptedTransport;
using test::TempDir;

// Must match the context that download_update verifies with, or the tests that expect success
// would fail with a signature mismatch.
constexpr std::string_view kContext = "brimsel-update-v1.0";

// The seed is fixed, so each Signer made without changes has the same key pair. The signature text
// ends in a newline, as a file written by a tool would; verification has to tolerate it.
struct Signer {
  test::SignerKeys keys = test::signer_keys(std::array<uint8_t, 32>{7, 7, 7});
  std::string public_key() const { return test::b64(keys.public_key.data(), 32); }
  std::string sign(std::string_view data, std::string_view context = kContext) const {
    auto sig = test::sign_ph(keys, context, data);
    return test::b64(sig.data(), 64) + "\n";
  }
};

// The addresses are made by plain joining, so base must end in a slash. The version stays "1.2"
// whatever the file is called.
UpdateInfo info_for(const std::string& base, const std::string& file = "Brimsel-1.2.apk") {
  return {"1.2", file, base + file, base + file + ".sig"};
}

// A missing folder gives an empty list, because the error code keeps the iterator from throwing.
// The names are sorted since directory order is unspecified.
std::vector<std::string> entries(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A folder served over plain HTTP on 127.0.0.1 by Python's http.server.
class FolderServer {
 public:
  explicit FolderServer(const std::filesystem::path& dir) {
    // The shell prints its own process id and then exec turns it into Python, so the id stays
    // valid for the server. Port 0 lets the system choose a free port, and -u makes Python print
    // the line that names it at once; otherwise the read below would wait on a buffered pipe.
    std::string cmd = "echo $$; exec python3 -u -m http.server 0 --bind 127.0.0.1 --directory '" +
                      dir.string() + "' 2>/dev/null";
    pipe_ = ::popen(cmd.c_str(), "r");
    char line[512];
    if (pipe_ && std::fgets(line, sizeof line, pipe_)) pid_ = std::atoi(line);
    if (pipe_ && std::fgets(line, sizeof line, pipe_)) {
      std::string text(line);
      // " port " is 6 characters long, so at + 6 points to the first digit, and atoi stops at the
      // first character after the number. Without this line port_ stays 0 and ok() is false.
      auto at = text.find(" port ");
      if (at != std::string::npos) port_ = std::atoi(text.c_str() + at + 6);
    }
  }
  ~FolderServer() {
    // The signal has to come before pclose, which waits for the process to end, and the server
    // does not stop by itself. The check matters because kill with -1 would signal every process
    // this user may signal.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    if (pipe_) ::pclose(pipe_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  bool ok() const { return port_ > 0; }

 private:
  FILE* pipe_ = nullptr;
  int pid_ = -1;
  int port_ = 0;
};

std::shared_ptr<transport::HttpTransport> plain_transport() {
  transport::TransportConfig config;
  // Without a proxy the requests go straight to the loopback server, whatever proxy the machine
  // has set.
  config.proxy = transport::ProxyMode::none();
  return std::move(transport::make_transport(config)).value();
}

TEST(UpdateDownload, CatalogueDownloadAndVerificationFromALoopbackFolder) {
  TempDir served;
  Signer signer;
  // 3145745 bytes, a size that is not a whole number of mebibytes, so the last piece of the stream
  // is likely to be a partial one. The fill runs through all 256 byte values, as 31 is odd.
  std::string package(3 * 1048576 + 17, '\0');
  for (size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 31 + 7);
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // server can read it.
  std::ofstream(served.path() / "Brimsel-1.2.apk", std::ios::binary) << package;
  std::ofstream(served.path() / "Brimsel-1.2.apk.sig") << signer.sign(package);
  // The older version is listed with a signature file that would not verify. It does no harm,
  // since 1.2 is picked and the content of other signatures is not looked at.
  std::ofstream(served.path() / "Brimsel-1.1.apk") << "old";
  std::ofstream(served.path() / "Brimsel-1.1.apk.sig") << "old";
  FolderServer server(served.path());
  ASSERT_TRUE(server.ok());

  auto http = plain_transport();
  EXPECT_TRUE(plain_http_client().ok());
  EXPECT_EQ(plain_http_client().value()->client().user_agent(), "Brimsel/0.1.95");
  auto base = update_base_url(server.url()).value();
  auto info = run(fetch_update_catalogue(*http, base, UpdatePackageKind::Apk, "0.1.95"));
  ASSERT_TRUE(info.ok()) << info.error().display();
  ASSERT_TRUE(info->has_value());
  EXPECT_EQ((*info)->file, "Brimsel-1.2.apk");

  TempDir data;
  auto folder = data.path() / "updates";
  auto kept = run(download_update(*http, **info, folder, signer.public_key()));
  ASSERT_TRUE(kept.ok()) << kept.error().display();
  EXPECT_EQ(*kept, folder / "Brimsel-1.2.apk");
  EXPECT_EQ(test::read_file(*kept), package);
  // Neither the signature nor a partly written file may stay beside the package.
  EXPECT_EQ(entries(folder), std::vector<std::string>{"Brimsel-1.2.apk"});
}

struct Refusal {
  std::string name;
  std::vector<test::Answer> answers;
  std::string public_key;
  std::string file;
  std::string error;
  size_t requests;
};

TEST(UpdateDownload, RefusalsLeaveNoPackage) {
  Signer signer;
  Signer other;
  other.keys = test::signer_keys(std::array<uint8_t, 32>{9});
  const std::string package = "package bytes";
  using test::ok;
  using test::status_answer;
  const std::string mismatch =
      "контрольная сумма не совпала: подпись обновления не сходится: пакет не от производителя";
  // A bad name is refused before any request, and a missing signature before the package is asked
  // for. Faults in the key or in the signature's text come to light after both downloads, hence 2
  // requests. The signature in the length row decodes to a single byte; any length other than 64
  // gets that message.
  const Refusal rows[] = {
      {"signature missing",
       {status_answer(404)},
       signer.public_key(),
       "Brimsel-1.2.apk",
       "контрольная сумма не совпала: нет подписи обновления (404 Not Found)",
       1},
      {"package refused",
       {ok(signer.sign(package)), status_answer(503)},
       signer.public_key(),
       "Brimsel-1.2.apk",
       "пакет обновления: 503 Service Unavailable",
       2},
      {"another context",
       {ok(signer.sign(package, "another-context-19b")), ok(package)},
       signer.public_key(),
       "Brimsel-1.2.apk",
       mismatch,
       2},
      {"another signer",
       {ok(other.sign(package)), ok(package)},
       signer.public_key(),
       "Brimsel-1.2.apk",
       mismatch,
       2},
      {"signature of 63 bytes",
       {ok(test::b64(reinterpret_cast<const uint8_t*>("x"), 1)), ok(package)},
       signer.public_key(),
       "Brimsel-1.2.apk",
       "контрольная сумма не совпала: подпись обновления не 64 байта",
       2},
      {"broken key",
       {ok(signer.sign(package)), ok(package)},
       "***",
       "Brimsel-1.2.apk",
       "открытый ключ обновлений испорчен",
       2},
      {"name with a slash",
       {},
       signer.public_key(),
       "../Brimsel-1.2.apk",
       "имя пакета недопустимо: ../Brimsel-1.2.apk",
       0},
      {"name with a backslash",
       {},
       signer.public_key(),
       "a\\Brimsel-1.2.apk",
       "имя пакета недопустимо: a\\Brimsel-1.2.apk",
       0},
      {"hidden name",
       {},
       signer.public_key(),
       ".Brimsel-1.2.apk",
       "имя пакета недопустимо: .Brimsel-1.2.apk",
       0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedTransport http;
    for (const auto& a : row.answers) http.api.push_back(a);
    TempDir data;
    auto folder = data.path() / "updates";
    auto kept = run(
        download_update(http, info_for("https://u.example/", row.file), folder, row.public_key));
    ASSERT_FALSE(kept.ok());
    EXPECT_EQ(kept.error().display(), row.error);
    EXPECT_EQ(http.sent().size(), row.requests);
    // The signature is the first thing requested, so a package without one costs no large
    // download.
    if (row.requests > 0) {
      EXPECT_EQ(http.sent()[0].url, "https://u.example/" + row.file + ".sig");
    }
    // Holds both when the folder was never created and when it was created and cleaned up.
    EXPECT_TRUE(entries(folder).empty());
  }
}

// Answers the signature whole and the package with one chunk, then a
// failure of the connection.
class CutTransport final : public transport::HttpTransport {
 public:
  std::string signature;
  class Cut final : public transport::BodySource {
   public:
    boost::asio::awaitable<Result<std::optional<transport::Bytes>>> next() override {
      // The first call yields 1000 bytes and later calls fail, so the download has already
      // received data when the connection breaks.
      if (n_++ == 0) co_return std::optional<transport::Bytes>(transport::Bytes(1000, 'p'));
      co_return CoreError::network("соединение оборвалось");
    }

   private:
    int n_ = 0;
  };
  boost::asio::awaitable<Result<transport::HttpResponse>> send(
      transport::HttpRequest request) override {
    // The answer depends on the address, not on the order of requests.
    if (request.url.ends_with(".sig")) {
      co_return transport::HttpResponse::from_bytes(
          200, {}, transport::Bytes(signature.begin(), signature.end()));
    }
    co_return transport::HttpResponse(200, {}, std::make_unique<Cut>());
  }
  const transport::HttpClient& client() const override { return fake_.client(); }

 private:
  ScriptedTransport fake_;
};

TEST(UpdateDownload, ACutStreamLeavesNoPartFile) {
  Signer signer;
  CutTransport http;
  // This signature does not fit the package, but the stream fails before that can matter: the
  // error expected below is the network one.
  http.signature = signer.sign("whatever");
  TempDir data;
  auto folder = data.path() / "updates";
  auto kept =
      run(download_update(http, info_for("https://u.example/"), folder, signer.public_key()));
  ASSERT_FALSE(kept.ok());
  EXPECT_EQ(kept.error().display(), "сеть: соединение оборвалось");
  // Proves that the folder was created, so the empty list that follows means the partial file was
  // removed, not that nothing was ever written.
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(entries(folder).empty());
}

TEST(UpdateDownload, AnExistingPackageOfTheNameIsReplaced) {
  Signer signer;
  ScriptedTransport http;
  // Answers are handed out in the order they are queued, so the signature has to go in before the
  // package.
  http.api.push_back(test::ok(signer.sign("new")));
  http.api.push_back(test::ok("new"));
  TempDir data;
  auto folder = data.path() / "updates";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "Brimsel-1.2.apk") << "old";
  auto kept =
      run(download_update(http, info_for("https://u.example/"), folder, signer.public_key()));
  ASSERT_TRUE(kept.ok()) << kept.error().display();
  EXPECT_EQ(test::read_file(*kept), "new");
}

}  // namespace
}  // namespace bm::diagnostics
