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
      {"key: value with a blank stays", "password: hunter2", "password: hunter2"},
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

TEST(RedactSecrets, InvalidUtf8BecomesReplacementCharacters) {
  std::string out = redact_secrets(std::string("ok \xff\xfe end"));
  EXPECT_TRUE(is_utf8(out));
  EXPECT_EQ(out, "ok \xef\xbf\xbd\xef\xbf\xbd end");
}

}  // namespace
}  // namespace bm::diagnostics
