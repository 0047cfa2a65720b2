/*
 * Pins down how version texts are parsed and compared, how file names and links are read from a
 * catalogue page, and how one package is picked from them. The pure functions are tested with
 * tables first. The fetch tests then send the same steps through a scripted transport: a base
 * address is built, the page is requested from it, a package is picked and its version is compared
 * with the running one. A fetch has three outcomes here: a package, an empty optional when nothing
 * newer is listed, or an error.
 */
#include "diagnostics/update_catalogue.h"

#include <gtest/gtest.h>

#include "core/support/client_fixture.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/scripted_transport.h"
#include "core/support/temp_dir.h"

namespace bm::diagnostics {
namespace {

using test::run;
using test::ScriptedTransport;

TEST(UpdateVersions, NumbersAndOrder) {
  // The text is split at dots and a part that does not read as a 64-bit number counts as 0, so the
  // positions of the other parts hold. 18446744073709551615 is the largest value that fits; one
  // more overflows and gives 0. A leading plus and leading zeros are accepted: "+4.x.07" gives 4,
  // 0, 7.
  const std::pair<const char*, std::vector<uint64_t>> numbers[] = {
      {"1.2.3", {1, 2, 3}},
      {"1..3", {1, 0, 3}},
      {"+4.x.07", {4, 0, 7}},
      {"18446744073709551616.1", {0, 1}},
      {"18446744073709551615", {18446744073709551615ull}},
      {"", {0}},
  };
  for (const auto& [text, expected] : numbers) EXPECT_EQ(version_numbers(text), expected) << text;
  // Parts are compared as numbers, so 1.10 is above 1.9. A missing part counts as zero, which
  // makes 1.2.0 and 1.2 equal and neither one newer. The twenty nines overflow to 0, so that
  // version reads as 0.0 and loses to 0.1.
  const std::tuple<const char*, const char*, bool> newer[] = {
      {"1.10", "1.9", true},       {"1.9", "1.10", false},
      {"1.2.0", "1.2", false},     {"1.2", "1.2.0", false},
      {"1.2.1", "1.2", true},      {"0.1.96", "0.1.95", true},
      {"0.1.95", "0.1.95", false}, {"99999999999999999999.0", "0.1", false},
  };
  for (const auto& [a, b, expected] : newer)
    EXPECT_EQ(version_newer(a, b), expected) << a << " " << b;
}

TEST(UpdateCatalogue, PackageNames) {
  // The version between the prefix and the ending that belongs to the kind must be digits with
  // single dots between them. This is stricter than version_numbers, which would read "1..2" as 1,
  // 0, 2. The prefix is case-sensitive, and a .sig name is no package.
  const std::tuple<UpdatePackageKind, const char*, std::optional<std::string>> rows[] = {
      {UpdatePackageKind::Apk, "Brimsel-1.2.3.apk", "1.2.3"},
      {UpdatePackageKind::Dmg, "Brimsel-2.dmg", "2"},
      {UpdatePackageKind::WindowsZip, "Brimsel-1.0-windows-x64.zip", "1.0"},
      {UpdatePackageKind::Apk, "Brimsel-.apk", std::nullopt},
      {UpdatePackageKind::Apk, "Brimsel-1..2.apk", std::nullopt},
      {UpdatePackageKind::Apk, "Brimsel-.1.apk", std::nullopt},
      {UpdatePackageKind::Apk, "Brimsel-1.apk.sig", std::nullopt},
      {UpdatePackageKind::Apk, "Brimsel-1.2b.apk", std::nullopt},
      {UpdatePackageKind::Apk, "brimsel-1.2.apk", std::nullopt},
      {UpdatePackageKind::Dmg, "Brimsel-1.2.apk", std::nullopt},
  };
  for (const auto& [kind, name, expected] : rows) {
    EXPECT_EQ(update_package_version(kind, name), expected) << name;
  }
}

TEST(UpdateCatalogue, Links) {
  std::string page =
      "<a href=\"Brimsel-1.apk\">x</a> <a href=\"sub/deep/Brimsel-2.apk?x=1#f\">"
      "<a href=\"folder/\"> <a href=\"?only=query\"> <a href='single.apk'> href=noquote "
      "<a href=\"Brimsel%2D3.apk\"> <a href=\"a+b%20c\"> <a href=\"Brimsel-1.apk\"> "
      "<a href=\"x&y\"> <a href=\"bad%ff\"> <a href=\"unclosed";
  // Names come in order of first appearance, without repeats. The folders, query and fragment are
  // cut off, and a link with no name left is dropped. Percent codes are decoded after that, while
  // a plus stays a plus. An ampersand ends the name, and the invalid byte %ff becomes the three
  // UTF-8 bytes of U+FFFD. Links in single quotes, without quotes or without a closing quote are
  // not taken.
  EXPECT_EQ(catalogue_links(page),
            (std::vector<std::string>{"Brimsel-1.apk", "Brimsel-2.apk", "Brimsel-3.apk", "a+b c",
                                      "x", "bad\xef\xbf\xbd"}));
}

struct PickRow {
  std::string name;
  std::string page;
  std::optional<std::pair<std::string, std::string>> expected;
};

std::string links(std::initializer_list<const char*> names) {
  std::string page;
  for (auto n : names) page += std::string("<a href=\"") + n + "\">" + n + "</a>\n";
  return page;
}

TEST(UpdateCatalogue, Choice) {
  using P = std::pair<std::string, std::string>;
  // Picking needs a listed .sig beside the package and orders the rest by their number lists.
  // Unlike version_newer, a longer list wins here when the shared parts are equal, so 1.2.0 beats
  // 1.2. With equal lists, as for 1.02 and 1.2, the one listed later wins.
  const PickRow rows[] = {
      {"longer list wins",
       links({"Brimsel-1.2.0.apk", "Brimsel-1.2.0.apk.sig", "Brimsel-1.2.apk",
              "Brimsel-1.2.apk.sig"}),
       P{"1.2.0", "Brimsel-1.2.0.apk"}},
      {"equal numbers: the later",
       links(
           {"Brimsel-1.02.apk", "Brimsel-1.02.apk.sig", "Brimsel-1.2.apk", "Brimsel-1.2.apk.sig"}),
       P{"1.2", "Brimsel-1.2.apk"}},
      {"newest without signature passed over",
       links({"Brimsel-9.apk", "Brimsel-1.apk", "Brimsel-1.apk.sig"}), P{"1", "Brimsel-1.apk"}},
      {"nothing signed", links({"Brimsel-9.apk"}), std::nullopt},
      {"too long a part loses",
       links({"Brimsel-99999999999999999999.apk", "Brimsel-99999999999999999999.apk.sig",
              "Brimsel-1.apk", "Brimsel-1.apk.sig"}),
       P{"1", "Brimsel-1.apk"}},
      {"other kinds ignored", links({"Brimsel-5.dmg", "Brimsel-5.dmg.sig"}), std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(pick_update_package(row.page, UpdatePackageKind::Apk), row.expected) << row.name;
  }
}

TEST(UpdateCatalogue, Addresses) {
  const std::pair<const char*, const char*> good[] = {
      {"  https://u.example/f  ", "https://u.example/f/"},
      {"", "https://updates.hesparo.ru/brimsel/"},
      {"http://127.0.0.1:8080/up/", "http://127.0.0.1:8080/up/"},
  };
  for (const auto& [in, out] : good) {
    auto url = update_base_url(in);
    ASSERT_TRUE(url.ok()) << in;
    EXPECT_EQ(url->buffer(), out);
  }
  auto plain = update_base_url("http://updates.example/");
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().display(),
            "адрес сервера недопустим: без TLS допускается только 127.0.0.1, а не updates.example");
  auto broken = update_base_url("::not a url");
  ASSERT_FALSE(broken.ok());
  // rfind with position 0 is a prefix test: the wording after the prefix is left open.
  EXPECT_EQ(broken.error().display().rfind("адрес обновлений: ", 0), 0u);
  EXPECT_FALSE(build_package_kind().has_value());
}

TEST(UpdateCatalogue, FetchJoinsNamesToTheUpdateFolder) {
  ScriptedTransport http;
  // The link carries a folder and a query to show that neither reaches the result: just the file
  // name is joined to the base address. Version 0.1 is signed too, but 1.3 is higher.
  http.api.push_back(test::ok(links({"deep/Brimsel-1.3.apk?v=1", "Brimsel-1.3.apk.sig",
                                     "Brimsel-0.1.apk", "Brimsel-0.1.apk.sig"})));
  auto base = update_base_url("https://u.example/up").value();
  auto info = run(fetch_update_catalogue(http, base, UpdatePackageKind::Apk, "0.1.95"));
  ASSERT_TRUE(info.ok()) << info.error().display();
  ASSERT_TRUE(info->has_value());
  EXPECT_EQ((*info)->version, "1.3");
  EXPECT_EQ((*info)->url, "https://u.example/up/Brimsel-1.3.apk");
  EXPECT_EQ((*info)->sig_url, "https://u.example/up/Brimsel-1.3.apk.sig");
  // A single request shows that the signature's presence is judged from the listing, without
  // downloading it.
  ASSERT_EQ(http.sent().size(), 1u);
  EXPECT_EQ(http.sent()[0].method, "GET");
  EXPECT_EQ(http.sent()[0].url, "https://u.example/up/");
}

TEST(UpdateCatalogue, FetchWithoutNewerPackageAndRefusals) {
  auto base = update_base_url("https://u.example/up").value();
  {
    ScriptedTransport http;
    http.api.push_back(test::ok(links({"Brimsel-0.1.95.0.apk", "Brimsel-0.1.95.0.apk.sig"})));
    auto info = run(fetch_update_catalogue(http, base, UpdatePackageKind::Apk, "0.1.95"));
    ASSERT_TRUE(info.ok());
    EXPECT_FALSE(info->has_value());
  }
  {
    ScriptedTransport http;
    http.api.push_back(test::status_answer(404, "gone"));
    auto info = run(fetch_update_catalogue(http, base, UpdatePackageKind::Apk, "0.1.95"));
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error().display(), "каталог обновлений ответил 404 Not Found");
  }
  {
    ScriptedTransport http;
    test::Answer down;
    down.network_failure = true;
    http.api.push_back(down);
    auto info = run(fetch_update_catalogue(http, base, UpdatePackageKind::Apk, "0.1.95"));
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error().kind(), CoreError::Kind::Network);
  }
}

}  // namespace
}  // namespace bm::diagnostics
