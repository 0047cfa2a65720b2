#include "transport/ca_cert.h"

#include <gtest/gtest.h>

#include "core/support/child_process.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "core/support/test_ca.h"

namespace bm::transport {
namespace {

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

class CaCertTest : public ::testing::Test {
 protected:
  // Made on the first test: a failure in SetUp fails the test, where one in
  // SetUpTestSuite would only mark the tests as skipped.
  void SetUp() override {
    if (!suite_ready_) {
      SetUpSuite();
      suite_ready_ = true;
    }
  }
  static inline bool suite_ready_ = false;
  static void SetUpSuite() {
    dir_ = new bm::test::TempDir();
    ca_ = new bm::test::TestCa(bm::test::make_test_ca(dir_->path().string()));
  }
  static void TearDownTestSuite() {
    suite_ready_ = false;
    delete ca_;
    delete dir_;
  }
  static bm::test::TempDir* dir_;
  static bm::test::TestCa* ca_;
};
bm::test::TempDir* CaCertTest::dir_ = nullptr;
bm::test::TestCa* CaCertTest::ca_ = nullptr;

TEST_F(CaCertTest, FingerprintMatchesOpenssl) {
  std::string out = dir_->file("fp.txt");
  ASSERT_EQ(bm::test::run_shell("openssl x509 -noout -fingerprint -sha256 -in '" + ca_->ca_pem +
                                "' > '" + out + "'"),
            0);
  std::string line = bm::test::read_file(out);
  // "sha256 Fingerprint=AB:CD:...\n"
  std::string expected = line.substr(line.find('=') + 1);
  expected.erase(expected.find_last_not_of("\r\n") + 1);
  auto der = bytes_of(bm::test::read_file(ca_->ca_der));
  EXPECT_EQ(cert_fingerprint(der), expected);
  EXPECT_EQ(cert_fingerprint(der).size(), 95u);

  auto parsed = parse_ca_pem(bytes_of(bm::test::read_file(ca_->ca_pem)));
  ASSERT_TRUE(parsed.ok()) << parsed.error().display();
  EXPECT_EQ(parsed->fingerprint, expected);
}

TEST_F(CaCertTest, InputsTable) {
  std::string pem = bm::test::read_file(ca_->ca_pem);
  std::string der = bm::test::read_file(ca_->ca_der);
  auto reference = parse_ca_pem(bytes_of(der));
  ASSERT_TRUE(reference.ok());

  std::string joined = pem;  // the body without its line breaks
  std::string body_start = "-----BEGIN CERTIFICATE-----\n";
  for (size_t p = joined.find('\n', body_start.size());
       p != std::string::npos && p + 1 < joined.size() - 26; p = joined.find('\n', p)) {
    joined.erase(p, 1);
  }
  std::string crlf;  // CRLF line ends, a form feed and a no-break space inside
  for (char c : pem) {
    if (c == '\n')
      crlf += "\r\n";
    else
      crlf += c;
  }
  crlf.insert(body_start.size() + 10, "\f\xC2\xA0");
  std::string corrupt = pem;
  corrupt[body_start.size() + 5] = '*';
  std::string short_der(63, '\x01');
  short_der[0] = '\x30';

  struct Case {
    const char* name;
    std::string input;
    const char* error;  // nullptr: the reference certificate
  };
  const Case cases[] = {
      {"pem", pem, nullptr},
      {"der", der, nullptr},
      {"two certificates, text around", "issued by IT\n" + pem + pem + "trailer", nullptr},
      {"line breaks removed", joined, nullptr},
      {"crlf and unicode blanks", crlf, nullptr},
      {"normalised text again", reference->pem, nullptr},
      {"corrupt base64", corrupt, "сертификат в файле повреждён"},
      {"no end marker", pem.substr(0, pem.find("-----END")),
       "в файле нет сертификата: нужен файл .pem, .crt или .cer от ИТ-службы"},
      {"63 bytes of DER", short_der,
       "в файле нет сертификата: нужен файл .pem, .crt или .cer от ИТ-службы"},
      {"not a sequence", std::string(100, 'A'),
       "в файле нет сертификата: нужен файл .pem, .crt или .cer от ИТ-службы"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_ca_pem(bytes_of(c.input));
    if (c.error == nullptr) {
      ASSERT_TRUE(r.ok()) << r.error().display();
      EXPECT_EQ(r->pem, reference->pem);
      EXPECT_EQ(r->fingerprint, reference->fingerprint);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind(), CoreError::Kind::Message);
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

TEST(CaCertShape, ThousandByteDerGivesTwentyOneLines) {
  std::vector<uint8_t> der(1000, 0x5A);
  der[0] = 0x30;
  auto r = parse_ca_pem(der);
  ASSERT_TRUE(r.ok());
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = r->pem.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(r->pem.substr(start, nl - start));
  }
  EXPECT_EQ(start, r->pem.size());  // the last line ends with "\n" too
  ASSERT_EQ(lines.size(), 23u);
  EXPECT_EQ(lines.front(), "-----BEGIN CERTIFICATE-----");
  EXPECT_EQ(lines.back(), "-----END CERTIFICATE-----");
  for (size_t i = 1; i <= 20; ++i) EXPECT_EQ(lines[i].size(), 64u);
  EXPECT_EQ(lines[21].size(), 56u);
  EXPECT_TRUE(lines[21].ends_with("=="));
}

}  // namespace
}  // namespace bm::transport
