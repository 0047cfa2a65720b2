// Addresses: the client's base, path segments, query pairs and place paths.

#include "client/url.h"

#include <gtest/gtest.h>

#include "client/api_client.h"
#include "core/support/client_fixture.h"

namespace bm::client {

using namespace bm::test;
namespace {

// Gives null when create_with refuses the address, so a test that feeds in new addresses should
// assert the result before it uses it. The secret store lives in memory and the transport is
// scripted, so building a client needs neither a keyring nor a network.
std::shared_ptr<ApiClient> make(const std::string& server) {
  auto made =
      ApiClient::create_with(server, api::Platform::Aurora, std::make_shared<MemorySecretStore>(),
                             kSecretKey, std::make_shared<ScriptedTransport>());
  return made ? std::move(made).value() : nullptr;
}

TEST(ClientUrl, ServerAndBase) {
  struct Case {
    std::string in, server, base;
  };
  for (const auto& c : std::vector<Case>{
           {"drive.example/", "https://drive.example", "https://drive.example/api/client/v1/"},
           {"  https://drive.example:8443//  ", "https://drive.example:8443",
            "https://drive.example:8443/api/client/v1/"},
           {"https://drive.example/drive?x=1", "https://drive.example/drive?x=1",
            "https://drive.example/api/client/v1/"},
           {"http://127.0.0.1:8080", "http://127.0.0.1:8080",
            "http://127.0.0.1:8080/api/client/v1/"},
       }) {
    auto client = make(c.in);
    ASSERT_TRUE(client) << c.in;
    EXPECT_EQ(client->server().buffer(), c.server) << c.in;
    EXPECT_EQ(client->base().buffer(), c.base) << c.in;
  }
  // The printed form is compared whole, so a field added to the stream operator shows up here.
  std::ostringstream debug;
  debug << *make("drive.example");
  EXPECT_EQ(debug.str(), "ApiClient(https://drive.example)");
}

TEST(ClientUrl, RefusedServers) {
  for (const char* in : {"http://192.168.1.5", "ftp://drive.example", "https:///drive"}) {
    // Calls create_with itself, because make() turns a refusal into null and loses the error kind
    // checked below.
    auto made =
        ApiClient::create_with(in, api::Platform::Aurora, std::make_shared<MemorySecretStore>(),
                               kSecretKey, std::make_shared<ScriptedTransport>());
    ASSERT_FALSE(made.ok()) << in;
    EXPECT_EQ(made.error().kind(), CoreError::Kind::BadUrl) << in;
  }
}

// Segments are taken as raw text and encoded once, so a slash inside an identifier cannot add a
// level: "a b/c" becomes "a%20b%2Fc". Text that is already encoded is encoded again, "%2F" to
// "%252F", so callers must not escape beforehand. Non-ASCII text goes out as its UTF-8 bytes.
TEST(ClientUrl, SegmentsAreEncodedOneEach) {
  auto client = make("drive.example");
  struct Case {
    std::vector<std::string> segments;
    std::string path;
  };
  for (const auto& c : std::vector<Case>{
           {{}, "/api/client/v1"},
           {{"nodes", "a b/c", "children"}, "/api/client/v1/nodes/a%20b%2Fc/children"},
           {{"nodes", "%2F"}, "/api/client/v1/nodes/%252F"},
           {{"nodes", "x?y#z\\q"}, "/api/client/v1/nodes/x%3Fy%23z%5Cq"},
           {{"nodes", "файл"}, "/api/client/v1/nodes/%D1%84%D0%B0%D0%B9%D0%BB"},
           {{"nodes", "..."}, "/api/client/v1/nodes/..."},
           // The empty identifier still goes out, as an empty segment.
           {{"nodes", "", "children"}, "/api/client/v1/nodes//children"},
       }) {
    auto url = client->url(c.segments);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->encoded_path(), c.path);
    // Row "x?y#z\q" depends on this: its question mark must stay in the path and not open a query.
    EXPECT_FALSE(url->has_query());
  }
}

// A "." or ".." identifier would be dropped or climb a level, so the request
// would reach another resource (a whole trash, a collection): refused.
TEST(ClientUrl, DotSegmentsAreRefused) {
  auto client = make("drive.example");
  // The match is on the whole segment; "..." passes in the test above.
  for (const char* dot : {".", ".."}) {
    std::vector<std::string> segments{"trash", dot};
    auto url = client->url(segments);
    ASSERT_FALSE(url.ok()) << dot;
    EXPECT_EQ(url.error().kind(), CoreError::Kind::Message);
    EXPECT_EQ(url.error().display(),
              std::string("недопустимый идентификатор в адресе: «") + dot + "»");
  }
}

TEST(ClientUrl, DotIdentifierSendsNothing) {
  Fixture f;
  // With a session in place, the failure below cannot come from a missing sign-in.
  f.sign_in(600);
  for (const char* dot : {".", ".."}) {
    auto result = run(f.client->request_json(Method::Delete, {"trash", dot}, {}, std::nullopt));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), CoreError::Kind::Message);
  }
  // An error alone could also follow a request that went out; the empty list shows the refusal
  // came first.
  EXPECT_TRUE(f.transport->sent().empty());
}

// A pair without a value is dropped, while an empty value stays as "e=". When no pair is left the
// address still ends in a bare "?", which is why the command tests expect "children?" for a first
// page. Encoding is that of forms: a blank becomes "+", and "~" and "/" are escaped while "*-._"
// are not.
TEST(ClientUrl, QueryPairs) {
  auto client = make("drive.example");
  auto base = std::move(client->url({"search"})).value();
  struct Case {
    std::vector<QueryPair> pairs;
    std::string out;
  };
  for (const auto& c : std::vector<Case>{
           {{{"cursor", std::nullopt}, {"limit", "50"}},
            "https://drive.example/api/client/v1/search?limit=50"},
           {{{"cursor", std::nullopt}}, "https://drive.example/api/client/v1/search?"},
           {{}, "https://drive.example/api/client/v1/search?"},
           {{{"q", "a b&c"}, {"e", ""}}, "https://drive.example/api/client/v1/search?q=a+b%26c&e="},
           {{{"q", "ж*-._~/"}}, "https://drive.example/api/client/v1/search?q=%D0%B6*-._%7E%2F"},
       }) {
    EXPECT_EQ(with_query(base, c.pairs).buffer(), c.out);
  }
  // A second call adds to the query already there, joined by "&", and does not replace it.
  auto twice = with_query(with_query(base, {{"a", "1"}}), {{"b", "2"}});
  EXPECT_EQ(twice.buffer(), "https://drive.example/api/client/v1/search?a=1&b=2");
}

// Turns a path the server gave into segments below the API prefix. Query and fragment are cut and
// empty pieces skipped, so "//places//x%2Fy#f" yields two segments. Escapes stay as written:
// "x%2Fy" is neither decoded nor split.
TEST(ClientUrl, PlacePathSegments) {
  using V = std::vector<std::string>;
  EXPECT_EQ(place_path_segments("/api/client/v1/places/recent?limit=5").value(),
            (V{"places", "recent"}));
  EXPECT_EQ(place_path_segments("/api/client/v1//places//x%2Fy#f").value(), (V{"places", "x%2Fy"}));
  struct Bad {
    std::string path, display;
  };
  // Two refusals with different texts: a path under the prefix that leaves no segment or holds a
  // dot segment, and a path outside the prefix, including one shorter than it. Both quote the path
  // as received, with its query.
  for (const auto& b : std::vector<Bad>{
           {"/api/client/v1/",
            "ответ сервера не соответствует контракту: путь места не разобран: /api/client/v1/"},
           {"/api/client/v1/a/../b",
            "ответ сервера не соответствует контракту: путь места не разобран: "
            "/api/client/v1/a/../b"},
           {"/api/client/v2/places?x",
            "ответ сервера не соответствует контракту: путь места вне клиентского API: "
            "/api/client/v2/places?x"},
           {"/api",
            "ответ сервера не соответствует контракту: путь места вне клиентского API: /api"},
       }) {
    auto r = place_path_segments(b.path);
    ASSERT_FALSE(r.ok()) << b.path;
    EXPECT_EQ(r.error().display(), b.display);
  }
}

// The default text is built from version and platform, so a new version changes the expected
// string. An agent already set in the config wins over the platform.
TEST(ClientUrl, UserAgent) {
  auto config = user_agent({}, api::Platform::Aurora);
  EXPECT_EQ(config.user_agent, "Brimsel/0.1.95 (aurora; linux x86_64)");
  transport::TransportConfig given;
  given.user_agent = "Mine";
  EXPECT_EQ(user_agent(given, api::Platform::Linux).user_agent, "Mine");
}

TEST(ClientUrl, ReconfigureKeepsOldTransportOnFailure) {
  Fixture f;
  transport::TransportConfig bad;
  bad.proxy = transport::ProxyMode::url("ftp://proxy.example:21");
  EXPECT_FALSE(f.client->reconfigure(bad).ok());
  // Compared by address: after a refused proxy scheme the client must still hold the very same
  // transport object, not an equal new one.
  EXPECT_EQ(f.client->transport().get(), f.transport.get());
  auto other = std::make_shared<ScriptedTransport>();
  f.client->set_transport(other);
  EXPECT_EQ(f.client->transport().get(), other.get());
}

}  // namespace
}  // namespace bm::client
