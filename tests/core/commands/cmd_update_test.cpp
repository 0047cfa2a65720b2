// update_check and update_download of a build with a package kind, end to
// end: through bm_call against the devserver's update folder, with the kind
// and a signer's key of the test's own given to the start.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/support/diagnostics_signer.h"
#include "core/support/files.h"
#include "core/support/instance_fixture.h"
#include "diagnostics/update_catalogue.h"
#include "encoding/base64.h"

namespace bm::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The same text goes into each signature made here and into the settings given to the build. The
// two must stay equal, or a package signed by kSigner would no longer verify.
constexpr std::string_view kContext = "brimsel-update-v1.0";

// A key pair derived from a fixed 32-byte seed: the given byte, then 7, 7 and 29 zero bytes. The
// same number therefore gives the same keys on every run, and another number gives other keys.
struct Signer {
  SignerKeys keys;
  explicit Signer(uint8_t seed) : keys(signer_keys(std::array<uint8_t, 32>{seed, 7, 7})) {}
  std::string public_key() const { return b64(keys.public_key.data(), 32); }
  // Gives the content of a .sig file: the 64-byte signature of the data in base64, ended by a
  // newline.
  std::string sign(std::string_view data) const {
    auto sig = sign_ph(keys, kContext, data);
    return b64(sig.data(), 64) + "\n";
  }
};

// The build is started with this signer's public key. A signature by kStranger is just as well
// formed, so only the key can be the reason for its refusal.
const Signer kSigner(1);
const Signer kStranger(2);

// Since 13 is odd, the bytes run through all 256 values before they repeat: 5, 18, 31 and so on.
// NULs and non-ASCII bytes are thus among them, and a transfer that treats the package as text
// would show up in the comparison.
std::string package_bytes() {
  std::string out(300000, '\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(i * 13 + 5);
  return out;
}

// The names in the folder, sorted; none when it does not exist.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  // With an error code the iterator of a folder that cannot be opened equals the end iterator, so
  // the loop is skipped instead of throwing.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  // The order of a directory listing is unspecified, and the tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

// Each test gets its own instance and devserver through the fixture, fills the server's folder
// with serve(), sends a command and then looks at the reply, the requests made and the files left
// on disk.
class UpdateCommands : public ::testing::Test {
 protected:
  UpdateCommands()
      : d(nullptr, {StorageSeed{"main"}}, Json::object(), {}, false, [](ServiceHooks& hooks) {
          // Sets the package kind, the accepted key and the signature context of the running
          // build, so the tests do not depend on those of the build under test.
          hooks.update_build = [] {
            return std::optional<diagnostics::UpdateBuild>(diagnostics::UpdateBuild{
                diagnostics::UpdatePackageKind::Apk, kSigner.public_key(), std::string(kContext)});
          };
        }) {}

  // Replaces the devserver's update folder.
  void serve(const std::map<std::string, std::string>& files) {
    Json body = Json::object();
    for (const auto& [name, data] : files) {
      // The files travel inside a JSON body, which cannot hold arbitrary bytes, hence base64.
      body[name] = b64(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    }
    d.drive().control("POST", "/updates", {{"files", body}});
  }
  std::string base() { return d.server() + "/updates/"; }
  Json request(const std::string& cmd) { return {{"cmd", cmd}, {"url", base()}}; }
  fs::path updates() { return d.data_dir() / "updates"; }
  // The GETs of the update folder since the last look, by file name.
  std::vector<std::string> fetched() {
    std::vector<std::string> out;
    for (const Logged& r : d.take_requests()) {
      // The prefix has nine characters, so "/updates/Brimsel-9.1.apk" gives "Brimsel-9.1.apk" and
      // the index page gives an empty name. Requests to other paths are dropped.
      if (r.target.rfind("/updates/", 0) == 0) out.push_back(r.target.substr(9));
    }
    return out;
  }

  InstanceFixture d;
  const std::string package = package_bytes();
};

TEST_F(UpdateCommands, CheckNamesTheNewestSignedPackageAndWritesNothing) {
  ASSERT_TRUE(d.ok()) << d.error();
  serve({{"Brimsel-0.1.apk", "old"},
         {"Brimsel-0.1.apk.sig", kSigner.sign("old")},
         {"Brimsel-9.1.apk", package},
         {"Brimsel-9.1.apk.sig", kSigner.sign(package)},
         {"Brimsel-9.5.apk", "no signature beside it"},
         {"Brimsel-9.9.dmg", "another kind"},
         {"Brimsel-9.9.dmg.sig", "x"}});
  (void)d.take_requests();
  // 9.5 is passed over because no .sig is listed beside it, and 9.9 because a .dmg is not the kind
  // of this build. Of the two packages left, 9.1 is the newest and is above the current 0.1.95.
  EXPECT_EQ(d.ok_call(request("update_check")), (Json{{"available", true},
                                                      {"current", "0.1.95"},
                                                      {"file", "Brimsel-9.1.apk"},
                                                      {"url", base() + "Brimsel-9.1.apk"},
                                                      {"version", "9.1"}}));
  // The check relies on the names in the index alone; the signature itself is not fetched until
  // update_download.
  EXPECT_EQ(fetched(), std::vector<std::string>{""}) << "only the index page";
  EXPECT_FALSE(fs::exists(updates()));

  // A package of the running version is no update, even when properly signed. The reply then
  // carries no file, url or version.
  serve({{"Brimsel-0.1.95.apk", "same"}, {"Brimsel-0.1.95.apk.sig", kSigner.sign("same")}});
  EXPECT_EQ(d.ok_call(request("update_check")),
            (Json{{"available", false}, {"current", "0.1.95"}}));
}

TEST_F(UpdateCommands, DownloadFetchesTheSignatureFirstAndKeepsOnlyTheVerifiedPackage) {
  ASSERT_TRUE(d.ok()) << d.error();
  fs::create_directories(updates());
  // A leftover of an older version, which a successful download has to clear away.
  std::ofstream(updates() / "Brimsel-1.0.apk") << "an earlier download";
  serve({{"Brimsel-9.1.apk", package}, {"Brimsel-9.1.apk.sig", kSigner.sign(package)}});
  (void)d.take_requests();

  Json reply = d.ok_call(request("update_download"));
  const fs::path kept = updates() / "Brimsel-9.1.apk";
  EXPECT_EQ(reply,
            (Json{{"file", "Brimsel-9.1.apk"}, {"path", kept.string()}, {"version", "9.1"}}));
  // The empty name is the index page. The small signature comes before the package, so a missing
  // one is noticed before the large transfer.
  EXPECT_EQ(fetched(), (std::vector<std::string>{"", "Brimsel-9.1.apk.sig", "Brimsel-9.1.apk"}));
  // One name proves three things: the earlier 1.0 is gone, the signature was not stored and no
  // partial file remains.
  EXPECT_EQ(entries(updates()), std::vector<std::string>{"Brimsel-9.1.apk"});
  EXPECT_EQ(read_file(kept), package);
  Json journal = d.ok_call({{"cmd", "activity"}});
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal[0]["kind"], "update");
  EXPECT_EQ(journal[0]["text"], "Скачано обновление 9.1");

  // Nothing newer: the folder keeps the package.
  serve({{"Brimsel-0.1.apk", "old"}, {"Brimsel-0.1.apk.sig", kSigner.sign("old")}});
  // The only package offered is 0.1, below the current version. For update_download this is an
  // error reply, whereas update_check answers with available set to false.
  EXPECT_EQ(d.reply(request("update_download")),
            (Json{{"ok", false}, {"error", "Новой версии нет"}}));
  EXPECT_EQ(entries(updates()), std::vector<std::string>{"Brimsel-9.1.apk"});
}

TEST_F(UpdateCommands, ARefusedPackageLeavesTheFolderEmptyAndNoJournalEntry) {
  ASSERT_TRUE(d.ok()) << d.error();
  // One way for a download to be refused, with the error text expected and the requests that may
  // be made before the refusal.
  struct Row {
    std::string name;
    std::string signature;  // empty: the signature answers 404
    std::string error;
    std::vector<std::string> fetched;
  };
  // Both signature rows end in this text: a wrong key and changed bytes are not told apart in the
  // reply.
  const std::string mismatch =
      "контрольная сумма не совпала: подпись обновления не сходится: пакет не от производителя";
  const std::vector<Row> rows = {
      {"signed by another key",
       kStranger.sign(package),
       mismatch,
       {"", "Brimsel-9.1.apk.sig", "Brimsel-9.1.apk"}},
      {"signed over other bytes",
       kSigner.sign(package + "x"),
       mismatch,
       {"", "Brimsel-9.1.apk.sig", "Brimsel-9.1.apk"}},
      {"signature gone",
       "",
       "контрольная сумма не совпала: нет подписи обновления (404 Not Found)",
       {"", "Brimsel-9.1.apk.sig"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The previous row left the folder empty, so the older download is put back each time. Its
    // absence afterwards shows that a refused update clears it too.
    fs::create_directories(updates());
    std::ofstream(updates() / "Brimsel-1.0.apk") << "an earlier download";
    serve({{"Brimsel-9.1.apk", package}, {"Brimsel-9.1.apk.sig", row.signature}});
    // The .sig is still served, with empty content, so that the index lists it and the package
    // counts as signed. Only the GET of the signature is then answered with 404.
    if (row.signature.empty()) {
      d.script({{"path", "/updates/Brimsel-9.1.apk.sig"}, {"status", 404}, {"body", "gone"}});
    }
    (void)d.take_requests();
    EXPECT_EQ(d.reply(request("update_download")), (Json{{"ok", false}, {"error", row.error}}));
    EXPECT_EQ(fetched(), row.fetched) << "a package without its signature is never fetched";
    EXPECT_EQ(entries(updates()), std::vector<std::string>{}) << "no package, no .part file";
  }
  // The journal is read once after all the rows, so none of the refused downloads may have left an
  // update entry.
  for (const Json& entry : d.ok_call({{"cmd", "activity"}})) {
    EXPECT_NE(entry["kind"], "update") << entry;
  }
}

TEST_F(UpdateCommands, TheAddressIsCheckedBeforeAnythingIsFetched) {
  ASSERT_TRUE(d.ok()) << d.error();
  (void)d.take_requests();
  for (const char* cmd : {"update_check", "update_download"}) {
    SCOPED_TRACE(cmd);
    Json reply = d.reply({{"cmd", cmd}, {"url", "http://updates.example.org/b/"}});
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"],
              "адрес сервера недопустим: без TLS допускается только 127.0.0.1, "
              "а не updates.example.org");
  }
  EXPECT_TRUE(fetched().empty());
}

}  // namespace
}  // namespace bm::test
