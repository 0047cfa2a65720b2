// Image fetch against the devserver's scripted answers: the size cap at
// exactly the cap and one byte more, declared by Content-Length or only found
// while reading a chunked body; the kind signatures; conditional requests;
// and the bearer token going only to the API's own origin.

#include <gtest/gtest.h>

#include "client/ops/content.h"
#include "client/ops/server.h"
#include "core/support/live_client.h"
#include "core/support/live_suite.h"
#include "encoding/base64.h"
#include "transport/address.h"

namespace bm::client {

using namespace bm::test;
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::string_view_literals;

// The PNG signature alone. The tests below expect these 8 bytes to be accepted as an image and the
// first 7 to be refused.
const Bytes kPng = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// After the signature each byte holds its own index modulo 256, so byte 8 is 8 and byte 256 is 0.
// Cut or shifted bodies then compare unequal.
Bytes png_of(size_t size) {
  Bytes out = kPng;
  while (out.size() < size) out.push_back(static_cast<uint8_t>(out.size()));
  // Matters only for sizes under 8, where the loop adds nothing and the signature itself must be
  // shortened.
  out.resize(size);
  return out;
}

// The body in HTTP/1.1 chunked form, `piece` bytes a chunk.
Bytes chunked(const Bytes& body, size_t piece) {
  std::string out;
  // An empty body skips the loop and leaves just the closing chunk.
  for (size_t at = 0; at < body.size(); at += piece) {
    // The last chunk may be shorter: 64 bytes in pieces of 5 give twelve full chunks and one of 4.
    size_t n = std::min(piece, body.size() - at);
    char size[16];
    // Chunk sizes are hexadecimal in HTTP/1.1, so a chunk of 10 bytes is announced as "a".
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    out += size;
    out.append(body.begin() + static_cast<long>(at), body.begin() + static_cast<long>(at + n));
    out += "\r\n";
  }
  // The zero-sized chunk marks the end; without it the reader would treat the body as unfinished.
  out += "0\r\n\r\n";
  return Bytes(out.begin(), out.end());
}

class Image : public LiveSuite {
 protected:
  static void SetUpTestSuite() { start(); }
  // Scripts one answer for the path that at() builds. The headers are taken by value, so the added
  // Transfer-Encoding does not reach the caller's object.
  void serve(const Bytes& body, bool as_chunks = false,
             nlohmann::json headers = nlohmann::json::array(), int status = 200) {
    if (as_chunks) headers.push_back({"Transfer-Encoding", "chunked"});
    // Either branch yields a temporary, which the reference keeps alive until the function
    // returns.
    const Bytes& wire = as_chunks ? chunked(body, 5) : body;
    drive_->script({{"path", "/img/p.png"},
                    {"status", status},
                    {"headers", headers},
                    {"body_base64", base64_encode(wire)}});
  }
  Url at(const std::string& base) { return transport::parse_url(base + "/img/p.png").value(); }
  Result<std::optional<FetchedImage>> fetch(uint64_t max, std::optional<std::string> etag = {},
                                            bool authenticated = false,
                                            std::optional<std::string> base = {}) {
    // Without a base the request goes to the server's own address; another base reaches the same
    // path under a different host name.
    Url url = at(base.value_or(drive_->server().http_url()));
    return run(fetch_image(drive_->client(), url, "значок организации", etag, max, authenticated));
  }
};

TEST_F(Image, TheCapHoldsAtExactlyMaxBytesDeclaredOrChunked) {
  struct Case {
    size_t size;
    bool chunks;
    bool fits;
  };
  const uint64_t cap = 64;
  // Chunks carry 5 bytes, so the 65-byte chunked body stands at 60 after twelve chunks and passes
  // the cap of 64 only with the thirteenth.
  for (const Case& c : {Case{64, false, true}, Case{65, false, false}, Case{64, true, true},
                        Case{65, true, false}, Case{63, true, true}}) {
    SCOPED_TRACE(std::to_string(c.size) + (c.chunks ? " chunked" : " declared"));
    serve(png_of(c.size), c.chunks);
    auto got = fetch(cap);
    if (c.fits) {
      ASSERT_TRUE(got) << got.error().display();
      ASSERT_TRUE(got->has_value());
      EXPECT_EQ((*got)->bytes, png_of(c.size));
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind(), CoreError::Kind::Contract);
      EXPECT_EQ(got.error().text(), "значок организации больше 64 байт");
    }
  }
}

TEST_F(Image, OnlyTheThreeImageKindsAreAccepted) {
  // Taking a string_view keeps the zero bytes inside the sv literals; a plain C string would end
  // after "RIFF\x10".
  auto bytes = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
  struct Case {
    const char* name;
    Bytes body;
    bool image;
  };
  const std::vector<Case> cases = {
      {"png", kPng, true},
      {"png cut short", Bytes(kPng.begin(), kPng.end() - 1), false},
      {"jpeg", {0xFF, 0xD8, 0xFF}, true},
      {"two jpeg bytes", {0xFF, 0xD8}, false},
      {"webp", bytes("RIFF\x10\0\0\0WEBP"sv), true},
      {"webp of 11 bytes", bytes("RIFF\x10\0\0\0WEB"sv), false},
      {"riff but not webp", bytes("RIFF\x10\0\0\0WAVE"sv), false},
      {"gif", bytes("GIF89a......"sv), false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serve(c.body);
    auto got = fetch(1024);
    if (c.image) {
      ASSERT_TRUE(got) << got.error().display();
      EXPECT_EQ((*got)->bytes, c.body);
    } else {
      ASSERT_FALSE(got);
      // Every refused body gives the same text, the empty one included.
      EXPECT_EQ(got.error().text(), "значок организации: не PNG, не JPEG и не WebP");
    }
  }
}

TEST_F(Image, AConditionalRequestIsNotModifiedOrGetsTheNewTag) {
  // A 304 is a success that holds no image, which keeps "not modified" apart from an error.
  serve({}, false, nlohmann::json::array(), 304);
  auto same = fetch(1024, "\"v1\"");
  ASSERT_TRUE(same) << same.error().display();
  EXPECT_FALSE(same->has_value());
  auto log = drive_->take_requests();
  ASSERT_EQ(log.size(), 1u);
  // The tag is sent back with its quotes, exactly as the caller passed it.
  EXPECT_EQ(log[0].header("If-None-Match"), "\"v1\"");

  serve(kPng, false, {{"ETag", "\"v2\""}});
  auto fresh = fetch(1024, "\"v1\"");
  ASSERT_TRUE(fresh && fresh->has_value());
  EXPECT_EQ((*fresh)->etag, "\"v2\"");

  serve(kPng);
  auto untagged = fetch(1024);
  ASSERT_TRUE(untagged && untagged->has_value());
  // A missing ETag header is reported as absent, not as an empty tag.
  EXPECT_FALSE((*untagged)->etag.has_value());
}

TEST_F(Image, TheTokenGoesOnlyToTheApisOwnOrigin) {
  const std::string same = drive_->server().http_url();
  // This name leads to the same server and port, but the host differs as text, so it counts as
  // another origin.
  const std::string other = "http://localhost:" + std::to_string(drive_->server().http_port());
  struct Case {
    std::string base;
    bool authenticated;
    bool token_sent;
  };
  // The token needs both conditions: the caller asks for it and the address is the API's own.
  // Without it the request is still sent, only without credentials.
  for (const Case& c :
       {Case{same, true, true}, Case{same, false, false}, Case{other, true, false}}) {
    SCOPED_TRACE(c.base + (c.authenticated ? " authenticated" : ""));
    serve(kPng);
    auto got = fetch(1024, std::nullopt, c.authenticated, c.base);
    ASSERT_TRUE(got) << got.error().display();
    auto log = drive_->take_requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].header("Authorization").has_value(), c.token_sent);
    // The device header follows the same rule as the token.
    EXPECT_EQ(log[0].header("x-bm-device").has_value(), c.token_sent);
  }
}

TEST_F(Image, TheIconAndTheSignedInUsersPhotoFromTheServersOwnRoutes) {
  drive_->control("POST", "/images",
                  {{"photo", {{"login", "user"}, {"base64", base64_encode(png_of(300))}}}});
  auto who = run(me(drive_->client()));
  ASSERT_TRUE(who && who->avatar_url) << (who ? "no avatar_url" : who.error().display());
  auto photo_url = transport::parse_url(*who->avatar_url).value();

  // The cap is 8 MiB here and 1 MiB for the icon below, far above the 300 bytes of the photo.
  auto photo =
      run(fetch_image(drive_->client(), photo_url, "фото сотрудника", std::nullopt, 8388608, true));
  ASSERT_TRUE(photo && photo->has_value()) << (photo ? "not modified" : photo.error().display());
  EXPECT_EQ((*photo)->bytes, png_of(300));
  ASSERT_TRUE((*photo)->etag.has_value());
  auto again = run(
      fetch_image(drive_->client(), photo_url, "фото сотрудника", (*photo)->etag, 8388608, true));
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_FALSE(again->has_value());

  // The same photo by another name of the host: no token goes there, so the
  // server refuses it.
  std::string other = *who->avatar_url;
  other.replace(other.find("127.0.0.1"), 9, "localhost");
  auto elsewhere = run(fetch_image(drive_->client(), transport::parse_url(other).value(),
                                   "фото сотрудника", std::nullopt, 8388608, true));
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error().http_status(), 401);

  auto icon_url = transport::parse_url(drive_->server().http_url() + "/branding/icon.png").value();
  auto icon = run(
      fetch_image(drive_->client(), icon_url, "значок организации", std::nullopt, 1048576, false));
  ASSERT_TRUE(icon && icon->has_value()) << (icon ? "not modified" : icon.error().display());
  auto log = drive_->take_requests();
  // In order: the profile, the photo, the photo with its tag, the photo through localhost, and the
  // icon. The indexes below depend on this order.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_TRUE(log[1].header("Authorization").has_value());
  EXPECT_EQ(log[2].header("If-None-Match"), (*photo)->etag);
  EXPECT_FALSE(log[3].header("Authorization").has_value());
  EXPECT_FALSE(log[4].header("Authorization").has_value());
}

// The tests above use plain http to the local machine and pass, so it is the foreign host that
// makes this address unacceptable.
TEST_F(Image, AnAddressWithoutTlsToAnotherHostIsRefusedBeforeSending) {
  auto url = transport::parse_url("http://example.com/logo.png").value();
  auto got =
      run(fetch_image(drive_->client(), url, "значок организации", std::nullopt, 1024, false));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), CoreError::Kind::BadUrl);
  EXPECT_TRUE(drive_->take_requests().empty());
}

}  // namespace
}  // namespace bm::client
