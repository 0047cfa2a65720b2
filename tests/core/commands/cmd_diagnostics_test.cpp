// The support and upkeep commands through bm_call against the devserver.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "core/commands/cmd_rows.h"
#include "core/support/files.h"
#include "core/support/instance_fixture.h"
#include "core/support/log_catcher.h"
#include "core/support/run.h"
#include "encoding/base64.h"
#include "encoding/hex.h"
#include "instance/service.h"

namespace bm::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The answer to update_check and update_download on this platform once the address, if one is
// given, has been accepted.
const std::string kStore = "Для этой платформы обновления приходят из магазина приложений";

TEST(CmdDiagnostics, DoctorAnswersTheChecksAndTheOverallStatus) {
  InstanceFixture d;
  ASSERT_TRUE(d.ok()) << d.error();
  // "send" is given as a text here; only the boolean true may upload, which the empty list of
  // reports below confirms.
  Json result = d.ok_call({{"cmd", "doctor"}, {"send", "true"}});
  ASSERT_TRUE(result["checks"].is_array());
  ASSERT_FALSE(result["checks"].empty());
  EXPECT_EQ(result["checks"][0]["id"], "network");
  EXPECT_TRUE(result["overall"] == "ok" || result["overall"] == "warn" ||
              result["overall"] == "fail");
  // Position 1 is right after the opening brace. The JSON object keeps its keys sorted, so this
  // fails if a key that sorts before "checks" is added to the result.
  EXPECT_EQ(result.dump().find("\"checks\""), 1u);
  EXPECT_TRUE(d.drive().control("GET", "/reports")["diagnostics"].empty())
      << "\"send\" as a text is no upload";
  d.ok_call({{"cmd", "doctor"}, {"send", true}});
  // Exactly one report: the call with the text left none behind, so this one comes from the
  // boolean.
  EXPECT_EQ(d.drive().control("GET", "/reports")["diagnostics"].size(), 1u);
}

TEST(CmdDiagnostics, SupportReportWritesItsFileWithTheHeaderLines) {
  // Two storages, the second over https, so that the report's server line has two addresses to
  // list, in the order of the storages.
  InstanceFixture d(nullptr, {StorageSeed{"main"}, StorageSeed{"second", true}});
  ASSERT_TRUE(d.ok()) << d.error();
  // A missing path and a path that is not a text get the same answer.
  EXPECT_EQ(d.call({{"cmd", "support_report"}}), message_reply("нет path"));
  EXPECT_EQ(d.call({{"cmd", "support_report"}, {"path", 5}}), message_reply("нет path"));

  // Neither "out" nor "deep" exists yet, so the command has to create the parent folders itself.
  const fs::path path = d.data_dir() / "out" / "deep" / "report.txt";
  Json result = d.ok_call({{"cmd", "support_report"}, {"path", path.string()}});
  EXPECT_EQ(result["path"], path.string());
  EXPECT_GT(result["checks"].get<int>(), 5);
  const std::string text = read_file(path);
  // rfind with position 0 looks only at the start, so the result 0 means that the text begins with
  // this header.
  EXPECT_EQ(text.rfind("Отчёт Brimsel для поддержки\n\nВерсия: ", 0), 0u) << text;
  EXPECT_NE(text.find("\nПлатформа: linux\n"), std::string::npos);
  EXPECT_NE(text.find("\nСерверы: " + d.drive().server().http_url() + ", " +
                      d.drive().server().https_url() + "\n"),
            std::string::npos);
  EXPECT_TRUE(
      std::regex_search(text, std::regex("\nВремя: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\n")))
      << "UTC, whole seconds, Z";
  EXPECT_TRUE(d.drive().control("GET", "/reports")["diagnostics"].empty()) << "never uploads";

  // Replacing an existing file; a path naming a folder fails as input/output.
  d.ok_call({{"cmd", "support_report"}, {"path", path.string()}});
  // "out" is a folder by now, because the first report was written below it; this call depends on
  // that one.
  Json folder = d.reply({{"cmd", "support_report"}, {"path", (d.data_dir() / "out").string()}});
  EXPECT_EQ(folder["ok"], false) << folder.dump();
}

TEST(CmdDiagnostics, SupportReportWithoutAStorageHasTheOneDoctorCheck) {
  // An empty list of seeds gives an instance with no storage, so there is no server to check.
  InstanceFixture d(nullptr, {});
  ASSERT_TRUE(d.ok()) << d.error();
  const fs::path path = d.data_dir() / "r.txt";
  Json result = d.ok_call({{"cmd", "support_report"}, {"path", path.string()}});
  // The doctor's own failure is the single check, and with no log file written the report has no
  // log lines. The command still succeeds, since a report is wanted most when little works.
  EXPECT_EQ(result["checks"], 1);
  EXPECT_EQ(result["log_lines"], 0);
  const std::string text = read_file(path);
  EXPECT_NE(text.find("\n- doctor [fail] хранилищ нет: добавьте адрес сервера\n"),
            std::string::npos)
      << text;
  // The server line stays in place with nothing after the colon instead of being left out.
  EXPECT_NE(text.find("\nСерверы: \n"), std::string::npos);
}

// The failed command's warning is what the log file keeps; the report takes
// its tail from there.
TEST(CmdDiagnostics, AnUnreadableProxyAddressLeavesItsPasswordOutOfTheLogAndTheReport) {
  InstanceFixture d;
  ASSERT_TRUE(d.ok()) << d.error();
  // Declared outside the block so that the lines outlive the catcher, which listens only while the
  // command runs.
  std::vector<std::string> logged;
  {
    LogCatcher log;
    // The "@" inside the password gives the address two of them, so it can't be read reliably, and
    // an error quoting it would give away the password.
    Json reply = d.reply(
        {{"cmd", "proxy_set"}, {"mode", "manual"}, {"url", "http://proxyuser:Pa@ss@proxy:3128"}});
    EXPECT_EQ(reply, (Json{{"ok", false},
                           {"error",
                            "адрес прокси не разобрался: логин и пароль прокси вводятся "
                            "отдельными полями, не в адресе"}}));
    logged = log.matching("адрес прокси не разобрался");
  }
  // The count must be one before front() is used below.
  ASSERT_EQ(logged.size(), 1u) << "the command's failure is logged";
  fs::create_directories(d.data_dir() / "logs");
  // The caught line is put into the log file by hand. The stream is a temporary, so it is flushed
  // and closed at the end of this statement, before the report reads the file.
  std::ofstream(d.data_dir() / "logs" / "core.log") << logged.front() << "\n";

  const fs::path path = d.data_dir() / "report.txt";
  Json result = d.ok_call({{"cmd", "support_report"}, {"path", path.string()}});
  EXPECT_EQ(result["log_lines"], 1);
  const std::string text = read_file(path);
  // The line itself must be in the report; otherwise the missing password would prove nothing.
  EXPECT_NE(text.find("логин и пароль прокси вводятся отдельными полями"), std::string::npos)
      << text;
  for (const char* secret : {"Pa@ss", "proxyuser"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
  }
}

// A query or a fragment may carry a token; the address is refused before
// anything is asked of it or saved, and the part is named, never shown.
TEST(CmdDiagnostics, AServerAddressWithAQueryOrAFragmentIsRefusedAndNeverReported) {
  InstanceFixture d(nullptr, {});
  ASSERT_TRUE(d.ok()) << d.error();
  const std::string server = d.server();
  // Cuts off the scheme and the three characters of "://", so that a login and password can be put
  // in front of the host.
  const std::string host = server.substr(server.find("://") + 3);
  struct Row {
    std::string address;
    std::string error;
  };
  // The query is tried both after a slash and directly after the host. The expected errors name
  // the refused part and don't repeat its value.
  const std::vector<Row> rows = {
      {server + "/?token=s3cr3t", "в адресе сервера не бывает параметров после «?»"},
      {server + "?token=s3cr3t", "в адресе сервера не бывает параметров после «?»"},
      {server + "/#s3cr3t", "в адресе сервера не бывает части после «#»"},
      {"http://user:s3cr3t@" + host, "логин и пароль не указываются в адресе сервера"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.address);
    EXPECT_EQ(d.reply({{"cmd", "add_storage"}, {"server", row.address}}),
              (Json{{"ok", false}, {"error", "адрес сервера недопустим: " + row.error}}));
  }
  EXPECT_TRUE(d.take_requests().empty()) << "nothing is asked of a refused address";
  // The same server without the extra parts is accepted, so the refusals above come from those
  // parts alone. The report shows it without the final slash.
  d.ok_call({{"cmd", "add_storage"}, {"server", server + "/"}});

  const fs::path path = d.data_dir() / "report.txt";
  d.ok_call({{"cmd", "support_report"}, {"path", path.string()}});
  const std::string text = read_file(path);
  EXPECT_NE(text.find("\nСерверы: " + server + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
}

// Encodes every byte but ASCII letters and digits, more than a URL needs: "Pr0xy pass/77" becomes
// "Pr0xy%20pass%2F77", and the dot in the login becomes %2E.
std::string percent_all(std::string_view s) {
  std::string out;
  char buf[4];
  // The bytes are read as unsigned: isalnum is undefined for negative values, and %02X would print
  // a negative char as more than two digits.
  for (unsigned char c : s) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      // Four bytes hold the percent sign, two hex digits and the closing zero.
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string b64(std::string_view s) {
  return base64_encode(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Every secret the instance holds, written into its log in every encoding
// and in shapes that announce nothing, is gone from the report; the rest of
// the report reads as it did.
TEST(CmdDiagnostics, TheSupportReportHoldsNoSecretOfTheInstanceInAnyEncoding) {
  // The login counts as a secret too. The settings keep it as the last one used, which is how the
  // instance comes to know it.
  const std::string login = "ivan.petrov@example.ru";
  InstanceFixture d(nullptr, {StorageSeed{"main"}},
                    {{"last_login", {{"main", {{"method", "password"}, {"user", login}}}}}});
  ASSERT_TRUE(d.ok()) << d.error();
  // With mode "none" the proxy is not used, but its password is still held and so must still be
  // hidden.
  d.ok_call({{"cmd", "proxy_set"},
             {"mode", "none"},
             {"url", "http://[::1]:3128"},
             {"user", "proxyuser"},
             {"password", "Pr0xy pass/77"}});
  const Json tokens = d.token_secret("main");
  auto drive_password = run(d.service()->secrets()->get("webdav-password"));
  // The outer value says that the read worked, the inner one that a password is stored; both are
  // needed before the double dereference below.
  ASSERT_TRUE(drive_password && *drive_password) << "the drive runs and has its password";
  std::vector<uint8_t> key(32);
  // The largest value is 31 * 7 + 3 = 220, so the bytes don't wrap and differ from one another.
  // The key is not given to the instance, so the report can drop it only by its look, not by
  // comparing it with a held secret.
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 3);

  const std::vector<std::string> secrets = {
      tokens["set"]["access_token"].get<std::string>(),
      tokens["set"]["refresh_token"].get<std::string>(),
      **drive_password,
      "Pr0xy pass/77",
      login,
      base64_encode(key),
  };
  std::vector<std::string> forms;
  // Six secrets in five forms make 30, and the key in hex makes 31.
  for (const std::string& secret : secrets) {
    forms.push_back(secret);
    forms.push_back(percent_all(secret));
    forms.push_back(b64(secret));
    // The prefix of 8 bytes is not a multiple of 3, so it shifts the base64 groups: the encoded
    // pair doesn't contain the encoded secret and has to be found separately.
    forms.push_back(b64("brimsel:" + secret));
    // The dump adds quotes and escapes, the form a secret has inside a JSON text.
    forms.push_back(Json(secret).dump());
  }
  forms.push_back(hex_lower(key));
  fs::create_directories(d.data_dir() / "logs");
  {
    std::ofstream log(d.data_dir() / "logs" / "core.log");
    log << "Папка /home/user/Sync синхронизируется\n";
    log << "curl -u brimsel:" << **drive_password << " http://127.0.0.1:1234/Brimsel/\n";
    // Three lines for each form: as a bare word, as a query parameter between others, and as a
    // JSON string, where quotes in the form are escaped once more.
    for (const std::string& form : forms) {
      log << "note " << form << " end\n";
      log << "GET /x?v=" << form << "&n=1 200\n";
      log << R"({"value":)" << Json(form).dump() << "}\n";
    }
  }

  const fs::path path = d.data_dir() / "report.txt";
  Json result = d.ok_call({{"cmd", "support_report"}, {"path", path.string()}});
  // With 31 forms this is 2 + 3 * 31 = 95. Hiding a secret changes a line but doesn't remove it,
  // so the count equals what was written.
  EXPECT_EQ(result["log_lines"], 2 + 3 * forms.size());
  const std::string text = read_file(path);
  for (const std::string& form : forms) {
    EXPECT_EQ(text.find(form), std::string::npos) << form << " in\n" << text;
  }
  // Each secret's run of characters, even cut from its neighbours.
  for (const std::string& secret : secrets) {
    // Twelve bytes from the start catch a secret that was hidden only in part, which the search
    // for whole forms above would miss. A shorter secret is taken whole.
    const std::string part = secret.substr(0, std::min<size_t>(secret.size(), 12));
    EXPECT_EQ(text.find(part), std::string::npos) << part << " in\n" << text;
  }
  // An ordinary path stays readable; a report that hid everything would pass the searches above
  // but help nobody.
  EXPECT_NE(text.find("\nПапка /home/user/Sync синхронизируется\n"), std::string::npos) << text;
  // Only the password is replaced; the user name before the colon and the address after it stay.
  EXPECT_NE(text.find("\ncurl -u brimsel:<скрыто> http://127.0.0.1:1234/Brimsel/\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nnote <токен> end\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nСамопроверка\n- network ["), std::string::npos) << text;

  // The diagnostics upload carries the same log, just as clean.
  d.ok_call({{"cmd", "doctor"}, {"send", true}});
  const Json uploads = d.drive().control("GET", "/reports")["diagnostics"];
  ASSERT_EQ(uploads.size(), 1u);
  std::string sent;
  // The upload holds the log as a list of lines; joining them lets the same searches run as on the
  // report.
  for (const Json& line : uploads[0]["report"]["log_tail"]) sent += line.get<std::string>() + "\n";
  EXPECT_NE(sent.find("\nnote <токен> end\n"), std::string::npos) << sent;
  for (const std::string& form : forms) {
    EXPECT_EQ(sent.find(form), std::string::npos) << form << " in\n" << sent;
  }
}

TEST(CmdDiagnostics, WipeTestRunsTheWipeOnce) {
  InstanceFixture d;
  ASSERT_TRUE(d.ok()) << d.error();
  Json first = d.ok_call({{"cmd", "wipe_test"}});
  // One storage is set up, so one wipe is reported.
  EXPECT_EQ(first["reported"], 1);
  // The second order does nothing but say so; a repeated order must not fail.
  EXPECT_EQ(d.call({{"cmd", "wipe_test"}}), ok_reply(R"({"already":true})"));
  // A completed sign-in clears both flags: the next order runs the wipe again.
  Json login = d.ok_call({{"cmd", "login_password"},
                          {"storage_key", "main"},
                          {"login", "user"},
                          {"password", "password"}});
  EXPECT_EQ(login["state"], "ok");
  Json again = d.ok_call({{"cmd", "wipe_test"}});
  EXPECT_EQ(again["reported"], 1) << again;
}

TEST(CmdDiagnostics, UpdateSettingsAndTheRefusedCheck) {
  InstanceFixture d(nullptr, {StorageSeed{"main"}},
                    Json{{"update_url", "https://updates.example.org/b/"}});
  ASSERT_TRUE(d.ok()) << d.error();
  // Only enabled is given, so the saved address stays as it was.
  EXPECT_EQ(d.call({{"cmd", "set_update"}, {"enabled", false}}),
            ok_reply(R"({"enabled":false,"url":"https://updates.example.org/b/"})"));
  EXPECT_EQ(d.call({{"cmd", "update_check"}}), message_reply(kStore));
  EXPECT_EQ(d.call({{"cmd", "update_download"}, {"package", "x"}}), message_reply(kStore));

  // Taken after enabled was turned off, so the comparison below would also notice if the refused
  // call had saved its enabled = true.
  const Json before = d.settings_file();
  Json refused = d.reply({{"cmd", "set_update"}, {"url", "::nope"}, {"enabled", true}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"].get<std::string>().rfind("адрес обновлений: ", 0), 0u) << refused;
  EXPECT_EQ(d.settings_file(), before) << "a refused address writes nothing";
  // The address given in the call is checked before the store answer: a bad one gets the address
  // error and not kStore.
  Json bad_check = d.reply({{"cmd", "update_check"}, {"url", "::nope"}});
  EXPECT_EQ(bad_check["error"].get<std::string>().rfind("адрес обновлений: ", 0), 0u);

  // Enabled is true in the answer although the first call turned it off and this one doesn't name
  // it: a call without enabled turns updates on.
  EXPECT_EQ(d.call({{"cmd", "set_update"}, {"url", "  https://u.example.org/x  "}}),
            ok_reply(R"({"enabled":true,"url":"https://u.example.org/x"})"))
      << "stored trimmed, not in its checked form";
  EXPECT_EQ(d.settings_file()["update_url"], "https://u.example.org/x");
  // An address of spaces only is empty once trimmed and clears the saved one.
  EXPECT_EQ(d.call({{"cmd", "set_update"}, {"url", "   "}}),
            ok_reply(R"({"enabled":true,"url":null})"));
  // Puts an address back, so that the explicit null below has something to clear.
  d.ok_call({{"cmd", "set_update"}, {"url", "https://u.example.org/x"}});
  EXPECT_EQ(d.call({{"cmd", "set_update"}, {"url", nullptr}}),
            ok_reply(R"({"enabled":true,"url":null})"));
  EXPECT_EQ(d.call({{"cmd", "update_check"}}), message_reply(kStore)) << "the default address";
}

}  // namespace
}  // namespace bm::test
