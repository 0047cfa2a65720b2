#include "diagnostics/redact.h"

#include <gtest/gtest.h>

#include "encoding/utf8.h"

namespace bm::diagnostics {
namespace {

struct Row {
  std::string name;
  std::string in;
  std::string out;
};

TEST(RedactSecrets, Table) {
  const Row rows[] = {
      {"bearer header", "Authorization: Bearer abc.def", "Authorization: Bearer <скрыто>"},
      {"bearer across several blanks", "BEARER \t  tok x", "BEARER \t  <скрыто> x"},
      {"basic", "auth basic dXNlcjpwYXNz rest", "auth basic <скрыто> rest"},
      {"bearer at the end", "word Bearer", "word Bearer"},
      {"key=value then ;", "PassWord=hunter2;next", "PassWord=<скрыто>;next"},
      {"key: value with a blank, as a header", "password: hunter2", "password: <скрыто>"},
      {"key:value in one word", "token:abc", "token:<скрыто>"},
      {"nothing after the separator", "password=", "password="},
      {"json member", R"({"refresh_token":"bmrx"})", R"({"refresh_token":<скрыто>)"},
      {"json member, apostrophes", "{'pin':'1234'}", "{'pin':<скрыто>"},
      {"query in the middle", "https://h/cb?state=1&code=XYZ&lang=ru",
       "https://h/cb?state=1&code=<скрыто>&lang=ru"},
      {"query, first parameter by the key rule", "https://h/cb?code=XYZ&lang=ru",
       "https://h/cb?code=<скрыто>"},
      {"query, empty value", "a=1&otp=&b=2", "a=1&otp=<скрыто>&b=2"},
      {"query without secrets", "/list?limit=5&cursor=c1", "/list?limit=5&cursor=c1"},
      {"access token", "got bmat_000123 ok", "got <токен> ok"},
      // The final "." is a token character, so the quote before it is inside
      // the core.
      {"refresh token inside punctuation", "(\"xbmrt_99\".", "(\"<токен>"},
      {"jwt", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIi", "<токен>"},
      {"jwt too short", "eyJhbGciOiJIUzI1NiJ9", "eyJhbGciOiJIUzI1NiJ9"},
      {"mail in parentheses", "(ivan.petrov@example.ru)", "(<почта>)"},
      {"mail, quoted", "<user@mail.example>", "<<почта>>"},
      {"at first", "@user.name", "@user.name"},
      {"at without a dot", "user@localhost", "user@localhost"},
      {"domain begins with a dot", "user@.ru", "user@.ru"},
      {"core ends with a dot", "a@b.c.", "a@b.c."},
      {"24 mixed characters", "Ab3Ab3Ab3Ab3Ab3Ab3Ab3Ab3", "<скрыто>"},
      {"24 lower case", "ab3ab3ab3ab3ab3ab3ab3ab3", "ab3ab3ab3ab3ab3ab3ab3ab3"},
      {"23 mixed", "Ab3Ab3Ab3Ab3Ab3Ab3Ab3Ab", "Ab3Ab3Ab3Ab3Ab3Ab3Ab3Ab"},
      {"escape sequence", "\x1b[31mred\x1b[0m text", "red text"},
      {"escape without a letter", "a \x1b[123", "a "},
      {"lone escape", "a\x1bxb\x1b", "axb"},
      {"escape then escape", "\x1b\x1b[1mX", "X"},
      {"only an escape", "\x1b[0m", ""},
      {"separators kept", "a,(b);[c]", "a,(b);[c]"},
      {"cyrillic untouched", "Привет, мир", "Привет, мир"},
      {"unicode white space separates", "Bearer\u00a0tok", "Bearer\u00a0<скрыто>"},
      {"announced secret after a separator run", "Bearer (x) y", "Bearer (<скрыто>) y"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(redact_secrets(row.in), row.out);
  }
}

// Credentials in every shape a log line or a setting copied into the
// report carries them: in an address, as a header, as a key and a value.
TEST(RedactSecrets, CredentialsInAddressesHeadersAndPairs) {
  const Row rows[] = {
      // Addresses: the password goes, the user and the host stay.
      {"proxy without a scheme", "proxy user:password@proxy:3128",
       "proxy user:<скрыто>@proxy:3128"},
      {"http proxy", "http://user:pa55@proxy.corp:8080/", "http://user:<скрыто>@proxy.corp:8080/"},
      {"socks proxy", "socks5h://bob:s3cr3t@127.0.0.1:1080",
       "socks5h://bob:<скрыто>@127.0.0.1:1080"},
      {"address with a path and query", "https://ivan:pw@host/path?x=1",
       "https://ivan:<скрыто>@host/path?x=1"},
      {"address as a value", "proxy=http://u:p@h:1", "proxy=http://u:<скрыто>@h:1"},
      {"address in parentheses", "(http://a:b@c)", "(http://a:<скрыто>@c)"},
      {"drive address", "dav://brimsel:Xyz@127.0.0.1:1234/Brimsel",
       "dav://brimsel:<скрыто>@127.0.0.1:1234/Brimsel"},
      {"address and a secret parameter", "https://u:p@h/?token=abc&x=1",
       "https://u:<скрыто>@h/?token=<скрыто>"},
      {"user without a password stays", "https://user@host/", "https://user@host/"},
      // Headers: the scheme word stays, the rest of the line goes.
      {"basic", "Authorization: Basic dXNlcjpwYXNz", "Authorization: Basic <скрыто>"},
      {"proxy basic", "Proxy-Authorization: Basic dXNlcjpwYXNz",
       "Proxy-Authorization: Basic <скрыто>"},
      {"digest", R"(Authorization: Digest username="brimsel", response="abc")",
       "Authorization: Digest <скрыто>, <скрыто>"},
      {"lower-case bearer", "authorization: bearer abc", "authorization: bearer <скрыто>"},
      {"cookie", "Cookie: session=abc; theme=dark", "Cookie: <скрыто>; <скрыто>"},
      {"set-cookie", "Set-Cookie: sid=abc; Path=/; HttpOnly",
       "Set-Cookie: <скрыто>; <скрыто>; <скрыто>"},
      {"api key header", "X-Api-Key: 12345", "X-Api-Key: <скрыто>"},
      {"token header", "x-auth-token: abc", "x-auth-token: <скрыто>"},
      {"a header ends with its line", "Cookie: a=1\nnext line", "Cookie: <скрыто>\nnext line"},
      // Keys and values.
      {"password", "password=hunter2", "password=<скрыто>"},
      {"token", "token=abc", "token=<скрыто>"},
      {"secret", "secret=abc", "secret=<скрыто>"},
      {"key", "key=abc", "key=<скрыто>"},
      {"api_key", "api_key=abc", "api_key=<скрыто>"},
      {"apiKey", "apiKey=abc", "apiKey=<скрыто>"},
      {"db_password", "db_password=abc", "db_password=<скрыто>"},
      {"command line flag", "--password=abc", "--password=<скрыто>"},
      {"environment", "AWS_SECRET_ACCESS_KEY=abc", "AWS_SECRET_ACCESS_KEY=<скрыто>"},
      {"pass", "pass=1", "pass=<скрыто>"},
      {"passphrase", "passphrase=x y", "passphrase=<скрыто> y"},
      {"client_secret with a colon", "client_secret:abc", "client_secret:<скрыто>"},
      {"json member with a blank", R"("password": "hunter2",)", R"("password": <скрыто>,)"},
      {"json object", R"({"token": "abc", "name": "x"})", R"({"token": <скрыто>, "name": "x"})"},
      {"query", "url?user=a&password=b&x=1", "url?user=a&password=<скрыто>&x=1"},
      {"compound key first", "session_token=abc&x=1", "session_token=<скрыто>"},
      {"scheme as a value", "Authorization=Basic abc", "Authorization=<скрыто> <скрыто>"},
      // What is no credential stays.
      {"a name", "name=report.txt", "name=report.txt"},
      {"keyboard", "keyboard=ru", "keyboard=ru"},
      {"monkey", "monkey=1", "monkey=1"},
      {"a time", "at 12:30 done", "at 12:30 done"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(redact_secrets(row.in), row.out);
  }
}

// Secrets in the shapes command lines, configuration files, JSON and XML
// carry them, and the server's tokens under names that say nothing.
TEST(RedactSecrets, MoreShapesThatCarrySecrets) {
  const Row rows[] = {
      // Command lines.
      {"curl's user and password", "curl -u brimsel:Zq8xP2wLm4 http://127.0.0.1:1234/",
       "curl -u brimsel:<скрыто> http://127.0.0.1:1234/"},
      {"proxy user flag", "--proxy-user alice:wonder x", "--proxy-user alice:<скрыто> x"},
      {"a user flag without a password stays", "-u alice x", "-u alice x"},
      {"password flag, value apart", "app --password S3cr3t --verbose",
       "app --password <скрыто> --verbose"},
      {"token flag, value apart", "--token abc def", "--token <скрыто> def"},
      // Keys apart from their separator.
      {"json member, blanks around the colon", R"("password" : "S3cr3t")",
       R"("password" : <скрыто>)"},
      {"json object, blanks around the colon", R"({"api_key" : "x y"} next)",
       R"({"api_key" : <скрыто>} next)"},
      {"ini assignment", "aws_secret_access_key = S3cr3t", "aws_secret_access_key = <скрыто>"},
      {"key and value glued to the separator", "client_secret =S3cr3t", "client_secret =<скрыто>"},
      {"hash arrow", "password => 'S3cr3t'", "password => <скрыто>"},
      {"hash arrow glued", "token =>'S3cr3t'", "token =><скрыто>"},
      // Russian key words.
      {"russian password", "пароль: S3cr3t", "пароль: <скрыто>"},
      {"russian password, capital, apart", "Пароль = S3cr3t", "Пароль = <скрыто>"},
      {"russian token", "токен=abc", "токен=<скрыто>"},
      // Values with blanks.
      {"quoted password with blanks", R"(password="correct horse battery" user=x)",
       "password=<скрыто> user=x"},
      {"json password with blanks", R"({"password": "correct horse battery staple"})",
       R"({"password": <скрыто>})"},
      {"apostrophes", "token = 'abc def' done", "token = <скрыто> done"},
      // XML.
      {"xml element", "<password>S3cr3t</password>", "<password><скрыто></password>"},
      {"xml element with blanks", "<Password>a b c</Password> ok",
       "<Password><скрыто></Password> ok"},
      {"xml element with an attribute", R"(<secret type="x">abc</secret>)",
       R"(<secret type="x"><скрыто></secret>)"},
      {"xml element not closed", "<token>abc def", "<token><скрыто>"},
      // Addresses.
      {"ipv6 proxy", "proxy http://bob:s3cr3t@[::1]:3128", "proxy http://bob:<скрыто>@[::1]:3128"},
      {"ipv6 socks proxy", "socks5://u:pw@[fe80::1]:1080", "socks5://u:<скрыто>@[fe80::1]:1080"},
      {"password holding an @", "https://alice:p@ss@proxy.corp:8080/",
       "https://alice:<скрыто>@proxy.corp:8080/"},
      {"password holding a slash", "http://alice:a/b@proxy:1/x", "http://alice:<скрыто>@proxy:1/x"},
      // The server's tokens and codes wherever they stand.
      {"access token under a neutral key", "GET /dav?t=bmat_at-000123 200",
       "GET /dav?t=<токен> 200"},
      {"refresh token in a later parameter", "/cb?a=1&r=bmrt_rt-000002&b=2",
       "/cb?a=1&r=<токен>&b=2"},
      {"token in a json value", R"({"t":"bmrt_rt-000002"})", R"({"<токен>"})"},
      {"pairing code", "pairing code bmpc000042", "pairing code <токен>"},
      {"login in a query", "/login?user=ivan.petrov@example.ru&next=/",
       "/login?user=<почта>&next=/"},
      {"a code in a percent-encoded address", "redirect=https%3A%2F%2Fh%2Fcb%3Fcode%3DXYZ",
       "redirect=https://h/cb?code=<скрыто>"},
      {"a login percent-encoded", "login ivan.petrov%40example.ru", "login <почта>"},
      // Keys as text.
      {"pem block in one text",
       "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n-----END PRIVATE KEY-----",
       "-----BEGIN PRIVATE KEY-----<скрыто>-----END PRIVATE KEY-----"},
      {"pem block not ended", "-----BEGIN RSA PRIVATE KEY----- MIIEvQIBAD",
       "-----BEGIN RSA PRIVATE KEY-----<скрыто>"},
      {"hex key", "key 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08 used",
       "key <скрыто> used"},
      {"base64 key with + and /", "blob AbC3+dEf4/GhI5jKl6+MnO7pQr8/StU9vWx0+YzA1bC2== end",
       "blob <скрыто> end"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(redact_secrets(row.in), row.out);
  }
}

// What is no secret reads as it was: words, names, paths, numbers, ids.
TEST(RedactSecrets, OrdinaryTextStays) {
  const std::string lines[] = {
      "Папка /home/ivan/Documents/Projects2024/Reports/Quarterly синхронизируется",
      "событие 3f2a9c1e-7b4d-4e8a-9c2f-1a2b3c4d5e6f принято",
      "node node-000123 size 1048576 bytes in 35 ms",
      "Токен обновлён, срок 3600 с",
      "the key is ready; password policy: 8 characters",
      "<name>report.txt</name>",
      "-----BEGIN CERTIFICATE-----",
      "user=ivan mount_point=/home/ivan/Brimsel volume=Brimsel",
      "GET /api/v1/nodes/node-000042/children?limit=200&cursor=c1 200",
      "http://127.0.0.1:8080/Brimsel/ answered 207",
      "Свободно 12 ГБ",
      "/usr/share/icons/hicolor/256x256/apps/brimsel/AppIconLarge/Default.png",
      "PROPFIND /Brimsel/%D0%9C%D0%BE%D0%B8%20%D1%84%D0%B0%D0%B9%D0%BB%D1%8B/ 207",
      "100% done",
  };
  for (const auto& line : lines) EXPECT_EQ(redact_secrets(line), line);
}

TEST(RedactSecrets, InvalidUtf8BecomesReplacementCharacters) {
  std::string out = redact_secrets(std::string("ok \xff\xfe end"));
  EXPECT_TRUE(is_utf8(out));
  EXPECT_EQ(out, "ok \xef\xbf\xbd\xef\xbf\xbd end");
}

}  // namespace
}  // namespace bm::diagnostics
