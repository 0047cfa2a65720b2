// Which addresses count as the API's own origin: the only ones that may
// receive the bearer token or be followed from a download.

#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

#include "client/ops/origin.h"

namespace bm::client {
namespace {

TEST(SameOrigin, SchemeHostAndEffectivePortDecide) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"https://drive.example/api/client/v1/", "https://drive.example/avatars/u1", true},
      {"https://drive.example/", "https://drive.example:443/x", true},
      {"http://127.0.0.1/", "http://127.0.0.1:80/x", true},
      {"https://Drive.Example/", "https://drive.example/x", true},
      {"HTTPS://drive.example/", "https://drive.example/x", true},
      {"https://drive.example/", "http://drive.example/x", false},
      {"https://drive.example/", "https://drive.example:8443/x", false},
      {"https://drive.example/", "https://cdn.drive.example/x", false},
      {"https://drive.example/", "https://drive.example.evil/x", false},
      {"http://127.0.0.1:8080/", "http://localhost:8080/x", false},
  };
  for (const Case& c : cases) {
    Url a(boost::urls::parse_uri(c.a).value());
    Url b(boost::urls::parse_uri(c.b).value());
    EXPECT_EQ(same_origin(a, b), c.same) << c.a << " / " << c.b;
    // Checked both ways round, since the answer must not depend on the order of the arguments.
    EXPECT_EQ(same_origin(b, a), c.same) << c.b << " / " << c.a;
  }
}

TEST(HeaderText, OnlyPrintableAsciiAndTabsAreKeptExactly) {
  struct Case {
    std::string value;
    std::optional<std::string> kept;
  };
  // A value is kept whole or dropped whole. The literal with \x01 is split because the escape
  // would otherwise take the "b" as another hex digit.
  const Case cases[] = {
      {"\"abc\"", "\"abc\""},
      {" padded\t", " padded\t"},
      {"caf\xC3\xA9", std::nullopt},
      {"a\x01"
       "b",
       std::nullopt},
      {"del\x7F", std::nullopt},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The second header shows that the first match decides: when its value is unusable, the result
    // is empty and "second" is not tried.
    transport::HeaderList headers{{"ETag", c.value}, {"etag", "second"}};
    auto answer = transport::HttpResponse::from_bytes(200, headers, {});
    EXPECT_EQ(header_text(answer, "etag"), c.kept) << c.value;
  }
  auto none = transport::HttpResponse::from_bytes(200, {}, {});
  // An absent header gives nothing, while a present but empty one gives an empty string.
  EXPECT_EQ(header_text(none, "ETag"), std::nullopt);
}

}  // namespace
}  // namespace bm::client
