/*
 * Pins down how a 32-byte server key, a wrapped content key and a grace record are written and
 * read as text. The wrapping tests seal one content key with wrap_cache_key, then open it with an
 * independent AES-GCM implementation in Python and with unwrap_cache_key, so the byte layout is
 * checked as well as the round trip. The refusal tests compare exact error texts, which keeps bad
 * encoding, bad length and failed decryption distinguishable.
 */
#include "cache/cache_key.h"

#include <gtest/gtest.h>

#include "core/cache/content_samples.h"
#include "core/support/child_process.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "encoding/base64.h"

namespace bm::cache {
namespace {

using test::error_text;
using test::key_bytes;
using test::run_python;

ServerKey server_of(uint8_t seed) {
  ServerKey k{};
  auto b = key_bytes(seed);
  std::copy(b.begin(), b.end(), k.begin());
  return k;
}

std::string url_text(const ServerKey& k) { return base64url_encode(k.data(), k.size()); }

TEST(ServerCacheKey, TextForms) {
  const ServerKey k = server_of(3);
  const std::string t = url_text(k);
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  std::string with_plus = t;
  // Plus belongs to the standard base64 alphabet, not the URL one. The length stays the same, so
  // only the alphabet can cause the refusal.
  with_plus[0] = '+';
  std::string with_slash = t;
  with_slash[5] = '/';
  // Both encode to well-formed base64url, so they pass decoding and fail only on the length, one
  // byte either side of 32.
  const std::vector<uint8_t> b31(31, 1), b33(33, 1);
  // Padding is optional: none, one and three signs are all accepted. The empty text decodes to
  // zero bytes, so it gets the length error and not the alphabet one.
  const Case cases[] = {
      {t, ""},
      {t + "=", ""},
      {t + "===", ""},
      {with_plus, "cache_key от сервера не base64url"},
      {with_slash, "cache_key от сервера не base64url"},
      {t.substr(0, 10) + " " + t.substr(11), "cache_key от сервера не base64url"},
      {base64url_encode(b31.data(), b31.size()), "cache_key от сервера не 32 байта"},
      {base64url_encode(b33.data(), b33.size()), "cache_key от сервера не 32 байта"},
      {"", "cache_key от сервера не 32 байта"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_server_cache_key(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << error_text(r);
      EXPECT_EQ(*r, k);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), CoreError::Kind::Message);
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

TEST(ServerCacheKey, FingerprintIsTheHeadOfSha256) {
  // SHA-256 of 32 zero bytes begins 66687aadf862bd77.
  EXPECT_EQ(key_fingerprint(ServerKey{}), "66687aadf862bd77");
  EXPECT_NE(key_fingerprint(server_of(1)), key_fingerprint(server_of(2)));
  EXPECT_EQ(key_fingerprint(server_of(1)).size(), 16u);
}

TEST(WrappedKey, PythonOpensTheSealedKeyWithTheLabel) {
  const ServerKey server = server_of(5);
  const auto content = key_bytes(9);
  auto w = wrap_cache_key(server, content);
  ASSERT_TRUE(w) << error_text(w);
  EXPECT_EQ(w->fp, key_fingerprint(server));
  // 12 nonce bytes take 16 base64 characters; 32 key bytes and the 16-byte tag make 48, which take
  // 64.
  EXPECT_EQ(w->nonce.size(), 16u);
  EXPECT_EQ(w->ct.size(), 64u);
  // The label goes in as associated data, so decryption raises and the status is not 0 if wrapping
  // used another label. The server key text has 43 characters without padding, hence the added
  // sign.
  auto r = run_python(
      "import sys, base64\n"
      "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
      "key = base64.urlsafe_b64decode(sys.argv[1] + '=')\n"
      "plain = AESGCM(key).decrypt(base64.b64decode(sys.argv[2]), base64.b64decode(sys.argv[3]),"
      " sys.argv[4].encode())\n"
      "sys.stdout.write(base64.b64encode(plain).decode())\n",
      {url_text(server), w->nonce, w->ct, std::string(kWrapLabel)});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, base64_encode(content));

  auto back = unwrap_cache_key(server, *w);
  ASSERT_TRUE(back) << error_text(back);
  EXPECT_TRUE(*back == content);
  // Every sealing draws its own nonce.
  auto again = wrap_cache_key(server, content);
  ASSERT_TRUE(again);
  EXPECT_NE(again->nonce, w->nonce);
}

TEST(WrappedKey, DamageGivesItsText) {
  const ServerKey server = server_of(5);
  auto w = wrap_cache_key(server, key_bytes(9));
  ASSERT_TRUE(w);
  // Swaps the first character for another valid one, so the text still decodes to the same length
  // and only the tag check can fail.
  std::string ct = *w->ct.data() == 'A' ? "B" + w->ct.substr(1) : "A" + w->ct.substr(1);
  const std::vector<uint8_t> n11(11, 0);
  struct Case {
    std::string name;
    Wrapped w;
    ServerKey key;
    std::string error;
  };
  // Parts of the wrong shape give one text, well-formed parts that fail authentication the other.
  // Dropping one of the 64 characters of ct leaves 63, not a multiple of four.
  const Case cases[] = {
      {"nonce of 11 bytes", {w->fp, base64_encode(n11), w->ct}, server, "ключ кеша испорчен"},
      {"nonce not base64", {w->fp, "!!!!", w->ct}, server, "ключ кеша испорчен"},
      {"ct not base64", {w->fp, w->nonce, w->ct.substr(1)}, server, "ключ кеша испорчен"},
      {"ct altered", {w->fp, w->nonce, ct}, server, "ключ кеша не расшифровался"},
      {"another server key", *w, server_of(6), "ключ кеша не расшифровался"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = unwrap_cache_key(c.key, c.w);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(WrappedKey, RecordTexts) {
  Wrapped w{"0123456789abcdef", "bm9uY2U=", "Y3Q="};
  EXPECT_EQ(write_wrapped(w), R"({"fp":"0123456789abcdef","nonce":"bm9uY2U=","ct":"Y3Q="})");
  EXPECT_EQ(read_wrapped(write_wrapped(w)), w);
  // Reading goes by field name: the order is free and an unknown field is skipped.
  EXPECT_EQ(read_wrapped(R"({"x":[1],"ct":"Y3Q=","nonce":"bm9uY2U=","fp":"0123456789abcdef"})"), w);
  EXPECT_EQ(write_grace(Grace{"a-b_c", -5}), R"({"key":"a-b_c","until":-5})");
  // INT64_MAX has no exact double, so the number must stay an integer all the way.
  EXPECT_EQ(read_grace(R"({"until":9223372036854775807,"key":"k","z":null})"),
            (Grace{"k", INT64_MAX}));
  // An array is read by position, key first and until second.
  EXPECT_EQ(read_grace(R"(["k", 7])"), (Grace{"k", 7}));
  for (const char* bad :
       {R"({"fp":"a","nonce":"b"})", R"({"fp":"a","fp":"a","nonce":"b","ct":"c"})",
        R"({"fp":1,"nonce":"b","ct":"c"})", "", "{", R"({"fp":"a","nonce":"b","ct":"c"} x)"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(read_wrapped(bad));
  }
  for (const char* bad :
       {R"({"key":"k"})", R"({"key":"k","until":"1"})", R"({"key":"k","until":1.5})", R"(["k"])",
        R"({"key":"k","until":1,"until":2})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(read_grace(bad));
  }
}

TEST(ContentKeyBytes, LengthAndLocalText) {
  EXPECT_TRUE(decode_cache_key(key_bytes(1)));
  // 16 bytes would be a valid AES-128 key, yet that length is refused too.
  for (size_t n : {0u, 16u, 31u, 33u}) {
    auto r = decode_cache_key(std::vector<uint8_t>(n, 1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "ключ кеша неверной длины");
  }
  const std::string b64 = base64_encode(key_bytes(1));
  ASSERT_EQ(b64.size(), 44u);
  auto ok = read_local_cache_key(b64);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(*ok == key_bytes(1));
  // 43 characters: the padding is missing.
  auto unpadded = read_local_cache_key(b64.substr(0, 43));
  ASSERT_FALSE(unpadded);
  EXPECT_EQ(unpadded.error().text(), cache_key_corrupt().text());
  EXPECT_EQ(cache_key_corrupt().text(), "ключ кеша испорчен");
  // Rotated shows its number, Unlocked leaves it out.
  EXPECT_EQ((CacheKeyState{CacheKeyState::Kind::Rotated, 3}).text(), "Rotated(3)");
  EXPECT_EQ((CacheKeyState{CacheKeyState::Kind::Unlocked, 0}).text(), "Unlocked");
}

}  // namespace
}  // namespace bm::cache
