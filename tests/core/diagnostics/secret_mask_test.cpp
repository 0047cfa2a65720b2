#include "diagnostics/secret_mask.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "encoding/base64.h"
#include "encoding/hex.h"

namespace bm::diagnostics {
namespace {

std::string b64(std::string_view s) {
  return base64_encode(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}
std::string b64url(std::string_view s) {
  return base64url_encode(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

struct Row {
  std::string name;
  std::string text;
};

// One secret with blanks, quotes, slashes and a letter beyond ASCII, in every
// encoding it travels in, inside ordinary text.
TEST(SecretMask, EveryFormOfASecretGoes) {
  const std::string secret = "pa ss/w\u00f6rd\"1+";
  SecretMask mask;
  mask.add(secret, "<скрыто>");
  const std::string json = nlohmann::json(secret).dump();
  const std::string json_ascii = nlohmann::json(secret).dump(-1, ' ', true);
  const Row rows[] = {
      {"raw", "got " + secret + " here"},
      {"percent, capitals", "url?q=pa%20ss%2Fw%C3%B6rd%221%2B&x=1"},
      {"percent, small letters", "url?q=pa%20ss%2fw%c3%b6rd%221%2b&x=1"},
      {"form", "q=pa+ss%2Fw%C3%B6rd%221%2B"},
      {"json", R"({"v":)" + json + "}"},
      {"json, ascii", R"({"v":)" + json_ascii + "}"},
      {"json, escaped slashes", R"({"v":"pa ss\/w)" + std::string("\u00f6") + R"(rd\"1+"})"},
      {"base64", "blob " + b64(secret) + " end"},
      {"basic credentials", "Authorization: Basic " + b64("brimsel:" + secret)},
      {"base64 at the second offset", "x " + b64("a" + secret + "tail")},
      {"base64 at the third offset", "x " + b64("ab" + secret)},
      {"url-safe base64", "t=" + b64url("user:" + secret) + "&x=1"},
      {"hex",
       "dump " + hex_lower({reinterpret_cast<const uint8_t*>(secret.data()), secret.size()})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = mask.apply(row.text);
    EXPECT_NE(out.find("<скрыто>"), std::string::npos) << out;
    EXPECT_EQ(out.find("ss/w"), std::string::npos) << out;
    EXPECT_EQ(out.find("%2F"), std::string::npos) << out;
    EXPECT_EQ(out.find("%2f"), std::string::npos) << out;
    EXPECT_EQ(out.find("w\\u00f6"), std::string::npos) << out;
  }
  // The text around a match stays as it was.
  EXPECT_EQ(mask.apply("got " + secret + " here"), "got <скрыто> here");
  EXPECT_EQ(mask.apply("Authorization: Basic " + b64("brimsel:" + secret)),
            "Authorization: Basic <скрыто>");
}

TEST(SecretMask, KeyBytesGoInTheirTextForms) {
  std::vector<uint8_t> key(32);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 3);
  SecretMask mask;
  mask.add_bytes(key, "<скрыто>");
  const std::string text = base64_encode(key);
  EXPECT_EQ(mask.apply("master " + text + " ok"), "master <скрыто> ok");
  EXPECT_EQ(mask.apply("hex " + hex_lower(key) + "."), "hex <скрыто>.");
  EXPECT_EQ(mask.apply("url " + base64url_encode(key.data(), key.size())), "url <скрыто>");
}

// Short secrets only go as whole words; shorter ones not at all; text
// without a secret is copied unchanged.
TEST(SecretMask, ShortSecretsAndOrdinaryText) {
  SecretMask mask;
  mask.add("ab12cd", "<скрыто>");
  mask.add("xyz", "<скрыто>");
  mask.add("Tok3n-Long-Value", "<токен>");
  EXPECT_EQ(mask.apply("pw ab12cd."), "pw <скрыто>.");
  EXPECT_EQ(mask.apply("xab12cdx"), "xab12cdx");
  EXPECT_EQ(mask.apply("xyz and xyz"), "xyz and xyz");
  EXPECT_EQ(mask.apply("a Tok3n-Long-Value and Tok3n-Long-Valued"), "a <токен> and <токен>d");
  EXPECT_EQ(mask.apply("Ничего секретного 123"), "Ничего секретного 123");
  EXPECT_TRUE(SecretMask().empty());
  EXPECT_EQ(SecretMask().apply("as is"), "as is");
}

}  // namespace
}  // namespace bm::diagnostics
