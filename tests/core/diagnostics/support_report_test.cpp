#include "diagnostics/support_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "diagnostics/redact.h"

namespace bm::diagnostics {
namespace {

using test::TempDir;

void write(const std::filesystem::path& path, const std::string& text,
           std::filesystem::file_time_type when) {
  std::ofstream(path, std::ios::binary) << text;
  std::filesystem::last_write_time(path, when);
}

std::string numbered(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "line " + std::to_string(i) + "\n";
  return out;
}

TEST(LogTail, TwoFilesOldestFirstAndTheLimitCountsFromTheStart) {
  TempDir dir;
  auto now = std::filesystem::file_time_type::clock::now();
  // The newer file sorts first by name; the times decide.
  write(dir.path() / "a.log", numbered(401, 700), now);
  write(dir.path() / "b.log", numbered(1, 400), now - std::chrono::hours(1));
  write(dir.path() / "c.txt", "not a log\n", now);
  std::filesystem::create_directory(dir.path() / "sub");
  write(dir.path() / "sub" / "d.log", "inside a sub-folder\n", now);
  auto lines = log_tail(dir.path(), 500);
  ASSERT_EQ(lines.size(), 500u);
  EXPECT_EQ(lines.front(), "line 201");
  EXPECT_EQ(lines.back(), "line 700");
  EXPECT_EQ(log_tail(dir.path(), 3),
            (std::vector<std::string>{"line 698", "line 699", "line 700"}));
}

TEST(LogTail, EqualTimesGoByPath) {
  TempDir dir;
  auto now = std::filesystem::file_time_type::clock::now();
  write(dir.path() / "b.log", "second\n", now);
  write(dir.path() / "a.log", "first\n", now);
  EXPECT_EQ(log_tail(dir.path(), 10), (std::vector<std::string>{"first", "second"}));
}

TEST(LogTail, BlankLinesCarriageReturnsAndRedaction) {
  TempDir dir;
  write(dir.path() / "x.log", "one\r\n   \n\n\t\r\n\x1b[0m\ntoken=abc\r\nlast without line feed\r",
        std::filesystem::file_time_type::clock::now());
  // An escape-only line is not blank, so it stays and becomes empty; the
  // carriage return of a last line without a line feed is white space only
  // when alone, so it stays with it.
  EXPECT_EQ(log_tail(dir.path(), 10),
            (std::vector<std::string>{"one", "", "token=<скрыто>", "last without line feed\r"}));
}

TEST(LogTail, OnlyTheLast256KiBAndNoPartialFirstLine) {
  TempDir dir;
  auto now = std::filesystem::file_time_type::clock::now();
  // 262,145 bytes: the first byte is a line feed and is not read, so the
  // text up to the next line feed is dropped as a partial line.
  std::string big = "\nfirst line\n";
  big += std::string(kLogTailBytes + 1 - big.size() - 6, 'x') + "\nlast\n";
  ASSERT_EQ(big.size(), kLogTailBytes + 1);
  write(dir.path() / "big.log", big, now);
  auto lines = log_tail(dir.path(), 10);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), kLogTailBytes + 1 - 12 - 6);
  EXPECT_EQ(lines[1], "last");

  // A tail that holds no line feed gives no lines at all.
  TempDir one;
  write(one.path() / "l.log", std::string(kLogTailBytes + 10, 'y'), now);
  EXPECT_TRUE(log_tail(one.path(), 10).empty());
}

TEST(LogTail, InvalidUtf8AndUnreadableFiles) {
  TempDir dir;
  auto now = std::filesystem::file_time_type::clock::now();
  write(dir.path() / "bad.log", "caf\xe9\n", now);
  std::filesystem::create_directory(dir.path() / "folder.log");
  EXPECT_EQ(log_tail(dir.path(), 10), (std::vector<std::string>{"caf\xef\xbf\xbd"}));
  EXPECT_TRUE(log_tail(dir.path() / "missing", 10).empty());
}

// A link (to an endless device, or to a file elsewhere) and a pipe named like
// a log are skipped: the report neither reads without end nor waits for a
// writer, and the real log beside them is still read.
TEST(LogTail, OnlyRegularFilesAreRead) {
  TempDir dir;
  auto now = std::filesystem::file_time_type::clock::now();
  write(dir.path() / "app.log", "kept\n", now);
  write(dir.path() / "elsewhere.txt", "outside\n", now);
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.log");
  std::filesystem::create_symlink(dir.path() / "elsewhere.txt", dir.path() / "linked.log");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.log").c_str(), 0600), 0);
  EXPECT_EQ(log_tail(dir.path(), 10), (std::vector<std::string>{"kept"}));
}

// A key logged over several lines loses its body even when the limit cuts
// the block after its BEGIN line; the lines around it stay.
TEST(LogTail, APemBlockAcrossLinesLosesItsBody) {
  TempDir dir;
  write(dir.path() / "x.log",
        "before\n"
        "-----BEGIN PRIVATE KEY-----\n"
        "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj\n"
        "MzEfYyjiWA4R4/M2bS1GB4t7NXp98C3SC6dVMvDuictGeurT8jNbvJZHtCSuYEvu\n"
        "nH8=\n"
        "-----END PRIVATE KEY-----\n"
        "after\n",
        std::filesystem::file_time_type::clock::now());
  EXPECT_EQ(
      log_tail(dir.path(), 10),
      (std::vector<std::string>{"before", "-----BEGIN PRIVATE KEY-----", "<скрыто>", "<скрыто>",
                                "<скрыто>", "-----END PRIVATE KEY-----", "after"}));
  EXPECT_EQ(log_tail(dir.path(), 3),
            (std::vector<std::string>{"<скрыто>", "-----END PRIVATE KEY-----", "after"}));
}

// The secrets the core knows go from the log lines in any shape, before
// the shape rules run.
TEST(LogTail, KnownSecretsGoFromEveryLine) {
  TempDir dir;
  write(dir.path() / "x.log", "mount dav://brimsel:pw-Value-42@127.0.0.1\nsaid pw-Value-42 twice\n",
        std::filesystem::file_time_type::clock::now());
  SecretMask known;
  known.add("pw-Value-42", kHiddenSecret);
  EXPECT_EQ(
      log_tail(dir.path(), 10, known),
      (std::vector<std::string>{"mount dav://brimsel:<скрыто>@127.0.0.1", "said <скрыто> twice"}));
}

// Header values and log lines lose the known secrets too.
TEST(SupportReport, KnownSecretsGoFromTheWholeText) {
  SecretMask known;
  known.add("Pr0xy-Secret", kHiddenSecret);
  const std::string text = support_report_text(
      {{"Серверы", "http://u:Pr0xy-Secret@h"}},
      {DoctorCheck::warn("proxy", "прокси Pr0xy-Secret не отвечает")}, {"x Pr0xy-Secret"}, known);
  EXPECT_EQ(text.find("Pr0xy-Secret"), std::string::npos) << text;
  EXPECT_NE(text.find("\n- proxy [warn] прокси <скрыто> не отвечает\n"), std::string::npos) << text;
}

TEST(SupportReport, GoldenText) {
  std::vector<ReportHeader> headers = {{"Версия", "0.1.95"},
                                       {"Платформа", "aurora"},
                                       {"Система", "linux x86_64"},
                                       {"Серверы", "https://a.example, https://b.example"},
                                       {"Время", "2026-01-15T09:00:00Z"}};
  DoctorCheck bare;
  bare.id = "x";
  bare.status = CheckStatus::Warn;
  CheckList checks = {
      DoctorCheck::ok("network", "Сервер a.example:443 отвечает"),
      DoctorCheck::fail("token", "Нужен повторный вход: password=hunter2"),
      DoctorCheck::fixed("cache", "Кеш 3 МБ превысил предел 1 МБ и вытеснен", "evict"), bare};
  std::vector<std::string> lines = {"первая строка", "token=<скрыто>"};
  EXPECT_EQ(support_report_text(headers, checks, lines),
            "Отчёт Brimsel для поддержки\n"
            "\n"
            "Версия: 0.1.95\n"
            "Платформа: aurora\n"
            "Система: linux x86_64\n"
            "Серверы: https://a.example, https://b.example\n"
            "Время: 2026-01-15T09:00:00Z\n"
            "\n"
            "Самопроверка\n"
            "- network [ok] Сервер a.example:443 отвечает\n"
            "- token [fail] Нужен повторный вход: password=<скрыто>\n"
            "- cache [fixed] Кеш 3 МБ превысил предел 1 МБ и вытеснен\n"
            "- x [warn] \n"
            "\n"
            "Журнал службы, последние 2 строк\n"
            "первая строка\n"
            "token=<скрыто>\n");
  EXPECT_EQ(support_report_text({}, {}, {}),
            "Отчёт Brimsel для поддержки\n\n\nСамопроверка\n\nЖурнал службы, последние 0 строк\n");
}

}  // namespace
}  // namespace bm::diagnostics
