// The WebDAV gate: the prefix rule, Basic and Digest credentials, nonces at
// their lifetime's edge, the challenges in order, and the lock-out.

#include "drive/webdav/dav_auth.h"

#include <gtest/gtest.h>

#include <memory>

#include "drive/webdav/dav_gate.h"

namespace bm::drive {
namespace {

// Each WebdavAuth here is built with this password and digest() hashes it, so the two sides agree.
// The literal in basic() is tied to it as well: change one and the other has to follow.
constexpr std::string_view kPassword = "pw-0123456789abcdefghijklmnopqrs";

// Clocks a test moves by hand. make() captures the shared pointers by copy, so a WebdavAuth built
// earlier sees every later write to *mono_ms or *unix_s.
struct Clocks {
  std::shared_ptr<int64_t> mono_ms = std::make_shared<int64_t>(0);
  std::shared_ptr<int64_t> unix_s = std::make_shared<int64_t>(1'700'000'000);
  DavClocks make() const {
    DavClocks c;
    auto m = mono_ms;
    auto u = unix_s;
    // Read once per make(), so the monotonic clock moves by mono_ms alone. Were now() called
    // inside the lambda, real time would leak in and the checks at exactly 60 s would become
    // unsteady.
    const auto base = std::chrono::steady_clock::now();
    c.mono = [m, base] { return base + std::chrono::milliseconds(*m); };
    c.unix_seconds = [u] { return *u; };
    return c;
  }
};

// Another fill byte gives another secret, which is how the credentials table builds a second run
// with the same password.
std::array<uint8_t, 32> secret(uint8_t fill) {
  std::array<uint8_t, 32> s;
  s.fill(fill);
  return s;
}

// Written out rather than computed, so Md5AndTheDerivedTexts compares basic_token() with a value
// that does not come from the code under test.
std::string basic() { return "Basic YnJpbXNlbDpwdy0wMTIzNDU2Nzg5YWJjZGVmZ2hpamtsbW5vcHFycw=="; }

// A Digest header as a client computes it.
std::string digest(const WebdavAuth& auth, const std::string& nonce, const std::string& uri,
                   const std::string& method = "PROPFIND", bool with_qop = true,
                   std::string user = "brimsel", bool upper = false) {
  // The user goes into the hash as well as into the header, so a row with another user sends a
  // response consistent with itself and is refused for the name.
  std::string ha1 = md5_hex(user + ":Brimsel:" + std::string(kPassword));
  std::string ha2 = md5_hex(method + ":" + uri);
  // With qop the response also covers the count, the client nonce and the qop word. Those three
  // have to equal the nc, cnonce and qop appended to the header below, or a correct password would
  // fail.
  std::string response = with_qop ? md5_hex(ha1 + ":" + nonce + ":00000001:abc:auth:" + ha2)
                                  : md5_hex(ha1 + ":" + nonce + ":" + ha2);
  if (upper) {
    // The cast matters because toupper is undefined for negative char values other than EOF.
    for (char& c : response) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  (void)auth;
  std::string h = "Digest username=\"" + user + "\", realm=\"Brimsel\", nonce=\"" + nonce +
                  "\", uri=\"" + uri + "\", response=\"" + response + "\"";
  if (with_qop) h += ", qop=auth, nc=00000001, cnonce=\"abc\"";
  return h;
}

TEST(LocalDriveDavAuth, Md5AndTheDerivedTexts) {
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  WebdavAuth auth(kPassword, secret(7));
  EXPECT_EQ("Basic " + auth.basic_token(), basic());
  EXPECT_EQ(auth.ha1(), md5_hex("brimsel:Brimsel:" + std::string(kPassword)));
  EXPECT_EQ(auth.nonce_digest(5).size(), 32u);
  // The digest depends on the time, so writing a newer time in front of an old digest does not
  // renew a nonce.
  EXPECT_NE(auth.nonce_digest(5), auth.nonce_digest(6));
}

TEST(LocalDriveDavAuth, CredentialsTable) {
  Clocks clocks;
  WebdavAuth auth(kPassword, secret(1), clocks.make());
  // Same password and same clocks as auth; the secret is the one difference, so the refusal of its
  // nonce shows that the secret takes part in the digest.
  WebdavAuth other_run(kPassword, secret(2), clocks.make());
  const std::string nonce = auth.make_nonce();
  const std::string target = "/Brimsel/docs/a.txt?x=1";
  const std::string path = "/Brimsel/docs/a.txt";
  // Builds a nonce as hexadecimal seconds, a dash and the digest of those seconds. At
  // 1'700'000'000 it starts with 6553f100-. A time_text replaces the written time while the digest
  // still covers secs.
  auto nonce_at = [&](int64_t secs, const std::string& time_text = "") {
    char hex[24];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(secs));
    return (time_text.empty() ? std::string(hex) : time_text) + "-" + auth.nonce_digest(secs);
  };
  const int64_t now = *clocks.unix_s;
  std::string no_qop_no_realm = digest(auth, nonce, path, "PROPFIND", false);
  // 17 is the length of the removed text, from its comma to the closing quote.
  no_qop_no_realm.replace(no_qop_no_realm.find(", realm=\"Brimsel\""), 17, "");
  // In want, 0 means the credentials are accepted; any other value is the HTTP status of the
  // refusal.
  struct Row {
    const char* what;
    std::string header;
    int want;
  } rows[] = {
      {"basic", basic(), 0},
      {"basic with blanks around the token", "Basic   " + basic().substr(6) + "  ", 0},
      {"basic in lower case", "basic " + basic().substr(6), 401},
      {"basic, wrong password", "Basic YnJpbXNlbDp3cm9uZw==", 401},
      {"too short", "Basic", 401},
      {"not visible ASCII", "Basic " + basic().substr(6) + "\x01", 401},
      {"other scheme", "Bearer abc", 401},
      {"digest with qop auth", digest(auth, nonce, target), 0},
      {"digest uri without the query", digest(auth, nonce, path), 0},
      {"digest uri of another path", digest(auth, nonce, "/Brimsel/other"), 401},
      {"digest without qop and realm", no_qop_no_realm, 0},
      {"digest response in upper case",
       digest(auth, nonce, path, "PROPFIND", true, "brimsel", true), 0},
      {"digest for another method", digest(auth, nonce, path, "GET"), 401},
      {"digest user Brimsel", digest(auth, nonce, path, "PROPFIND", true, "Brimsel"), 401},
      {"digest qop auth-int",
       [&] {
         std::string h = digest(auth, nonce, path);
         h.replace(h.find("qop=auth"), 8, "qop=auth-int");
         return h;
       }(),
       401},
      {"digest qop without cnonce",
       [&] {
         // digest() puts cnonce last, so the cut removes that parameter alone and leaves qop and
         // nc in place.
         std::string h = digest(auth, nonce, path);
         return h.substr(0, h.find(", cnonce"));
       }(),
       401},
      {"nonce 3600 s old", digest(auth, nonce_at(now - 3600), path), 0},
      {"nonce 3601 s old", digest(auth, nonce_at(now - 3601), path), 401},
      {"nonce from the future", digest(auth, nonce_at(now + 1), path), 401},
      {"nonce time with zeros, capitals and +",
       digest(auth,
              nonce_at(now - 10,
                       [&] {
                         // The same number in another spelling: now - 10 is written +0006553F0F6.
                         // It passes because the digest is checked against the parsed seconds, not
                         // against the text.
                         char hex[32];
                         std::snprintf(hex, sizeof hex, "+000%llX",
                                       static_cast<unsigned long long>(now - 10));
                         return std::string(hex);
                       }()),
              path),
       0},
      {"nonce forged", digest(auth, std::to_string(now) + "-" + std::string(32, '0'), path), 401},
      {"nonce of the last run", digest(auth, other_run.make_nonce(), path), 401},
      {"nonce without a dash", digest(auth, "abc", path), 401},
      {"parameter names in any case, the last repeat wins",
       [&] {
         std::string h = digest(auth, nonce, path);
         // Leaves UserName="nobody" followed by USERNAME="brimsel". The response was hashed for
         // the second name, so taking the first one would give 401.
         h.replace(h.find("username="), 9, "UserName=\"nobody\", USERNAME=");
         return h;
       }(),
       0},
  };
  for (const auto& r : rows) {
    // A fresh window for each row, so no row locks the next one out.
    WebdavAuth fresh(kPassword, secret(1), clocks.make());
    // fresh shares its secret with auth, so nonces made by auth hold here too. The request target
    // carries a query, so the rows built from path show that the uri parameter may omit it.
    EXPECT_EQ(fresh.check(r.header, "PROPFIND", target), r.want) << r.what;
  }
}

TEST(LocalDriveDavGate, PrefixChallengesAndLockOut) {
  Clocks clocks;
  WebdavAuth auth(kPassword, secret(3), clocks.make());
  const std::string prefix = *dav_prefix("Brimsel");
  EXPECT_EQ(prefix, "/Brimsel");

  // Outside the prefix: 404, never counted.
  for (const char* target : {"/", "/other", "/BrimselX", "/BrimselX/a", ""}) {
    // "/BrimselX" begins with the prefix but goes on without a slash, so a plain starts-with test
    // would let it in. Credentials are absent too, yet the answer is 404 and not a challenge.
    EXPECT_EQ(dav_gate(auth, prefix, "GET", target, std::nullopt).status, 404) << target;
  }
  // No credentials: the two challenges, Digest first, and not counted.
  for (int i = 0; i < 12; ++i) {
    // Twelve rounds are more than the ten failures that lock, so counting requests without
    // credentials would turn a later 401 into 429.
    GateAnswer a = dav_gate(auth, prefix, "OPTIONS", "/Brimsel/", std::nullopt);
    ASSERT_EQ(a.status, 401);
    ASSERT_EQ(a.headers.size(), 2u);
    EXPECT_EQ(a.headers[0].first, "WWW-Authenticate");
    // rfind with position 0 is a starts-with test. The comparison stops where the nonce begins, as
    // its value depends on the time and the secret.
    EXPECT_EQ(a.headers[0].second.rfind("Digest realm=\"Brimsel\", qop=\"auth\", algorithm=MD5, "
                                        "nonce=\"",
                                        0),
              0u);
    EXPECT_EQ(a.headers[1].second, "Basic realm=\"Brimsel\", charset=\"UTF-8\"");
  }
  // Status 0 means the gate lets the request through. The bare prefix without a trailing slash is
  // inside it.
  EXPECT_EQ(dav_gate(auth, prefix, "GET", "/Brimsel", basic()).status, 0);

  // Wrong credentials count: the tenth within 60 s locks.
  const std::string wrong = "Basic d3Jvbmc=";
  // The failures fall at 0, 1, ... 8 s, and the clock stands at 9 s when the loop ends.
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(dav_gate(auth, prefix, "GET", "/Brimsel/x", wrong).status, 401) << i;
    *clocks.mono_ms += 1000;
  }
  // A success in between does not clear the window.
  EXPECT_EQ(dav_gate(auth, prefix, "GET", "/Brimsel/x", basic()).status, 0);
  // The tenth failure, at 9 s, is itself answered with 429; the lock does not wait for the next
  // request.
  EXPECT_EQ(dav_gate(auth, prefix, "GET", "/Brimsel/x", wrong).status, 429);
  // Locked: correct credentials too, without being counted; 404 outside.
  *clocks.mono_ms += 59'000;
  // The clock is at 68 s, 59 s into the lock.
  EXPECT_EQ(dav_gate(auth, prefix, "GET", "/Brimsel/x", basic()).status, 429);
  EXPECT_EQ(dav_gate(auth, prefix, "GET", "/Brimsel/x", std::nullopt).status, 429);
  // The prefix is judged before the lock, so a path outside gets 404 even while the gate is
  // locked.
  EXPECT_EQ(dav_gate(auth, prefix, "GET", "/elsewhere", basic()).status, 404);
  // After 60 s the lock ends and counting starts from zero.
  *clocks.mono_ms += 1000;
  // 69 s on the clock, exactly 60 s after the lock began: the end is inclusive.
  EXPECT_EQ(dav_gate(auth, prefix, "GET", "/Brimsel/x", basic()).status, 0);
  // The failure made at 9 s is now exactly 60 s old and would still fit the window. Nine more
  // failures stay at 401 because the lock's end dropped it; otherwise the ninth would be the tenth
  // entry.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(auth.check(wrong, "GET", "/Brimsel/x"), 401);
}

TEST(LocalDriveDavGate, TheWindowKeepsAnEntryExactly60sOld) {
  struct Row {
    int64_t gap_ms;  // between the first failure and the tenth
    int tenth;
  } rows[] = {{60'000, 429}, {60'001, 401}};
  for (const auto& r : rows) {
    Clocks clocks;
    WebdavAuth auth(kPassword, secret(4), clocks.make());
    EXPECT_EQ(auth.check("Basic x-wrong", "GET", "/B"), 401);
    *clocks.mono_ms += 1;
    // One failure at 0 ms, eight at 1 ms and the last at gap_ms. At 60'000 the first still counts,
    // making ten and 429. At 60'001 it has dropped out while the eight, now exactly 60'000 ms old,
    // remain: nine entries, so 401.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(auth.check("Basic x-wrong", "GET", "/B"), 401);
    *clocks.mono_ms += r.gap_ms - 1;
    EXPECT_EQ(auth.check("Basic x-wrong", "GET", "/B"), r.tenth) << r.gap_ms;
  }
}

TEST(LocalDriveDavPrefix, VolumeNamesEncodedOnce) {
  struct Row {
    std::string volume, want;
  } rows[] = {
      {"Brimsel", "/Brimsel"},
      {"/Brimsel/", "/Brimsel"},
      {"Мой диск", "/%D0%9C%D0%BE%D0%B9%20%D0%B4%D0%B8%D1%81%D0%BA"},
      {"a%b", "/a%25b"},
  };
  // Volume names go in unencoded, so a percent sign is an ordinary character and becomes %25.
  // Slashes at the ends are stripped first.
  for (const auto& r : rows) EXPECT_EQ(*dav_prefix(r.volume), r.want) << r.volume;
  // "/" is refused like "" because nothing is left of it once the outer slashes are gone; "a/b"
  // has a slash inside the name.
  for (const char* bad : {"/", "", "a/b"}) {
    auto p = dav_prefix(bad);
    ASSERT_FALSE(p) << bad;
    EXPECT_EQ(p.error().display(), "имя тома пустое или содержит /");
  }
  // The prefix has to be followed by the end of the path or by a slash.
  EXPECT_TRUE(path_in_prefix("/Brimsel", "/Brimsel"));
  EXPECT_TRUE(path_in_prefix("/Brimsel/a", "/Brimsel"));
  EXPECT_FALSE(path_in_prefix("/BrimselX", "/Brimsel"));
}

}  // namespace
}  // namespace bm::drive
