#include "transport/address.h"

#include <gtest/gtest.h>

namespace bm::transport {
namespace {

struct ServerCase {
  const char* address;
  const char* error;  // the BadUrl text, or nullptr when accepted
};

TEST(CheckServerUrl, Table) {
  const ServerCase cases[] = {
      {"https://drive.example.org/", nullptr},
      {"https://10.0.0.5:8443/x", nullptr},
      {"http://localhost/", nullptr},
      {"http://LocalHost:8080/", nullptr},
      {"http://127.0.0.1/", nullptr},
      {"http://127.0.0.1:9000/api", nullptr},
      {"http://127.255.3.4/", nullptr},
      {"http://[::1]:8080/", nullptr},
      {"http://drive.example.org/", "без TLS допускается только 127.0.0.1, а не drive.example.org"},
      {"http://192.168.1.10/", "без TLS допускается только 127.0.0.1, а не 192.168.1.10"},
      // A name whose first label is 127 is a name, not an IPv4 address.
      {"http://127.example.org/", "без TLS допускается только 127.0.0.1, а не 127.example.org"},
      {"http://128.0.0.1/", "без TLS допускается только 127.0.0.1, а не 128.0.0.1"},
      {"http://[::2]/", "без TLS допускается только 127.0.0.1, а не [::2]"},
      {"http:relative", "без TLS допускается только 127.0.0.1, а не "},
      {"ftp://files.example.org/", "схема ftp не поддерживается"},
      {"https://user:secret@drive.example.org/", "логин и пароль не указываются в адресе сервера"},
      {"https://user@drive.example.org/", "логин и пароль не указываются в адресе сервера"},
      {"http://user:pw@127.0.0.1/", "логин и пароль не указываются в адресе сервера"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto parsed = parse_url(c.address);
    ASSERT_TRUE(parsed.ok()) << parsed.error().display();
    Status st = check_server_url(*parsed);
    if (c.error == nullptr) {
      EXPECT_TRUE(st.ok()) << st.error().display();
    } else {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().kind(), CoreError::Kind::BadUrl);
      EXPECT_EQ(st.error().text(), c.error);
    }
  }
}

TEST(ParseUrl, NormalisesAndRefuses) {
  auto u = parse_url("HTTPS://Drive.Example.ORG:8443/Path?q=1");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->buffer(), "https://drive.example.org:8443/Path?q=1");

  auto idn = parse_url("https://Пример.рф/папка");
  ASSERT_TRUE(idn.ok()) << idn.error().display();
  EXPECT_EQ(idn->encoded_host(), "xn--e1afmkfd.xn--p1ai");
  EXPECT_EQ(idn->encoded_path(), "/%D0%BF%D0%B0%D0%BF%D0%BA%D0%B0");

  auto bad_port = parse_url("https://host:99x/");
  ASSERT_FALSE(bad_port.ok());
  EXPECT_EQ(bad_port.error().kind(), CoreError::Kind::BadUrl);
  EXPECT_FALSE(parse_url("not an address").ok());
  EXPECT_FALSE(parse_url("https://host:65536/").ok());
  EXPECT_TRUE(parse_url("https://host:65535/").ok());
  // The URI parser would read the host as 127.0.0.1 and the rest as a path.
  auto split_host = parse_url("http://127.0.0.1.nip.io/");
  ASSERT_FALSE(split_host.ok());
  EXPECT_EQ(split_host.error().kind(), CoreError::Kind::BadUrl);
}

struct ProxyCase {
  const char* text;
  const char* result;  // the parsed address, or nullptr when refused
  const char* error;
};

TEST(ParseProxyUrl, Table) {
  const ProxyCase cases[] = {
      {"  http://proxy.corp:3128  ", "http://proxy.corp:3128", nullptr},
      {"http://proxy.corp", "http://proxy.corp:80", nullptr},
      {"https://Proxy.Corp", "https://proxy.corp:443", nullptr},
      {"socks5h://gw.corp:1080", "socks5h://gw.corp:1080", nullptr},
      {"socks5://10.1.1.1:1080", "socks5://10.1.1.1:1080", nullptr},
      {"socks5://gw.corp", nullptr, "в адресе прокси нет имени или порта"},
      {"socks5h://gw.corp", nullptr, "в адресе прокси нет имени или порта"},
      {"http://:3128", nullptr, "в адресе прокси нет имени или порта"},
      {"http://user:pw@proxy.corp:3128", nullptr,
       "логин и пароль прокси вводятся отдельными полями, не в адресе"},
      {"http://user@proxy.corp:3128", nullptr,
       "логин и пароль прокси вводятся отдельными полями, не в адресе"},
      // Without a scheme the parser takes the host for the scheme.
      {"proxy.corp:3128", nullptr,
       "адрес прокси должен начинаться с http://, https:// или socks5://"},
      {"ftp://proxy.corp:21", nullptr,
       "адрес прокси должен начинаться с http://, https:// или socks5://"},
      {"", nullptr, "адрес прокси не разобрался: "},
      {" :: ", nullptr, "адрес прокси не разобрался:  :: "},
      {"http://proxy:31x8", nullptr, "адрес прокси не разобрался: http://proxy:31x8"},
      // A password the parser cannot read is never echoed: an "@", a "%" or
      // a blank in it is enough.
      {"http://proxyuser:Pa@ss@proxy:3128", nullptr,
       "адрес прокси не разобрался: логин и пароль прокси вводятся отдельными полями, не в адресе"},
      {"http://proxyuser:50%off@proxy:3128", nullptr,
       "адрес прокси не разобрался: логин и пароль прокси вводятся отдельными полями, не в адресе"},
      {" http://proxyuser:two words@proxy:3128 ", nullptr,
       "адрес прокси не разобрался: логин и пароль прокси вводятся отдельными полями, не в адресе"},
      // Another part fails: it is shown, the user name and password are not.
      {"http://proxyuser:Pa@ss@proxy:31x8", nullptr,
       "адрес прокси не разобрался: http://proxy:31x8 (логин и пароль не показаны)"},
      {"proxyuser:Pa@ss@proxy:3128", nullptr,
       "адрес прокси должен начинаться с http://, https:// или socks5://"},
      {"proxyuser:Pa@ss@pro xy:3128", nullptr,
       "адрес прокси не разобрался: pro xy:3128 (логин и пароль не показаны)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_proxy_url(c.text);
    if (c.result != nullptr) {
      ASSERT_TRUE(r.ok()) << r.error().display();
      EXPECT_EQ(r->buffer(), c.result);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind(), CoreError::Kind::Message);
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

}  // namespace
}  // namespace bm::transport
