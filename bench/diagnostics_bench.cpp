// The diagnostics paths that handle bulk data:
//   BM_RedactSecrets      redact_secrets over 256 KiB of realistic log lines
//                         (bytes/s is the throughput);
//   BM_RedactKnownSecrets the same lines with an instance's dozen known
//                         secrets masked by value first;
//   BM_LogTail            log_tail of ten 256 KiB log files, 500 lines kept;
//   BM_VerifyPackage      a 100 MiB package read from disk in 1 MiB chunks
//                         into the SHA-512 digest, then the Ed25519ph check:
//                         what the download does while the package streams.
//                         The "openssl_ms" counter is `openssl dgst -sha512`
//                         of the same file, "ratio" our time over that.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diagnostics/redact.h"
#include "diagnostics/support_report.h"
#include "diagnostics/update_signature.h"

namespace {

std::string realistic_lines(size_t bytes) {
  const char* lines[] = {
      "2026-01-15T09:00:00.123456Z  INFO bm_core::client: запрос GET "
      "https://drive.example/api/client/v1/nodes/n-000123/children?cursor=c1&limit=500 "
      "status=200 ms=42",
      "2026-01-15T09:00:00.223456Z  WARN bm_core::sync::engine: конфликт файла "
      "«Отчёт за квартал.docx» пары p1: копия сохранена",
      "2026-01-15T09:00:01.323456Z  INFO bm_core::service: команда выполнена name=list_folder "
      "ms=17",
      "2026-01-15T09:00:02.423456Z  INFO bm_core::client: обновление токена Bearer bmat_000123 "
      "пользователь ivan.petrov@example.ru",
      "2026-01-15T09:00:03.523456Z ERROR bm_core::transport: сеть: не удалось соединиться "
      "(Connection refused) url=https://drive.example/api/client/v1/events?token=abc",
  };
  std::string out;
  size_t i = 0;
  while (out.size() < bytes) {
    out += lines[i++ % 5];
    out += '\n';
  }
  return out;
}

void BM_RedactSecrets(benchmark::State& state) {
  std::string text = realistic_lines(262144);
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    size_t lf = text.find('\n', start);
    lines.emplace_back(text.data() + start, lf - start);
    start = lf + 1;
  }
  for (auto _ : state) {
    size_t total = 0;
    for (auto line : lines) total += bm::diagnostics::redact_secrets(line).size();
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RedactSecrets)->Unit(benchmark::kMillisecond);

void BM_RedactKnownSecrets(benchmark::State& state) {
  std::string text = realistic_lines(262144);
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    size_t lf = text.find('\n', start);
    lines.emplace_back(text.data() + start, lf - start);
    start = lf + 1;
  }
  // Two storages' tokens and server keys, the three content keys, the
  // drive's and the proxy's passwords, the sealing key and a login.
  bm::diagnostics::SecretMask known;
  for (const char* secret :
       {"bmat_at-000123", "bmrt_rt-000124", "bmat_at-000777", "bmrt_rt-000778",
        "c2VydmVyIGtleSBvZiBvbmUgc3RvcmFnZQ==", "c2VydmVyIGtleSBvZiBhbm90aGVyIG9uZQ==",
        "bG9jYWwgY29udGVudCBrZXkgb2YgMzIgYnl0ZXM=", "d3JhcHBlZCBjb250ZW50IGtleSwgc2VhbGVk",
        "Z3JhY2UgY29weSBvZiB0aGUga2V5IGJ5dGVz", "Qm9R7sLx2kVt9pZw4nYc1aHe6uJf3gTd",
        "Pr0xy pass/77"}) {
    known.add(secret, bm::diagnostics::kHiddenSecret);
  }
  std::vector<uint8_t> key(32, 7);
  known.add_bytes(key, bm::diagnostics::kHiddenSecret);
  known.add("ivan.petrov@example.ru", bm::diagnostics::kHiddenMail);
  for (auto _ : state) {
    size_t total = 0;
    for (auto line : lines) total += bm::diagnostics::redact_secrets(line, known).size();
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RedactKnownSecrets)->Unit(benchmark::kMillisecond);

struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "bmdiag-XXXXXX").string();
    path = ::mkdtemp(templ.data());
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

void BM_LogTail(benchmark::State& state) {
  TempFolder dir;
  std::string text = realistic_lines(262144);
  for (int i = 0; i < 10; ++i) {
    std::ofstream(dir.path / ("service-" + std::to_string(i) + ".log")) << text;
  }
  for (auto _ : state) {
    auto lines = bm::diagnostics::log_tail(dir.path, bm::diagnostics::kLogTailLines);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 10));
}
BENCHMARK(BM_LogTail)->Unit(benchmark::kMillisecond);

void BM_VerifyPackage(benchmark::State& state) {
  TempFolder dir;
  auto file = dir.path / "Brimsel-1.2.apk";
  constexpr size_t kSize = 100u << 20;
  {
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
    std::ofstream out(file, std::ios::binary);
    for (size_t done = 0; done < kSize; done += block.size()) out.write(block.data(), block.size());
  }
  // A signature that does not verify costs the same arithmetic as one that does.
  const std::string signature(88 - 2, 'A');
  const std::string sig_text = signature + "==";
  double ours_s = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int fd = ::open(file.c_str(), O_RDONLY);
    bm::diagnostics::Sha512 digest;
    std::vector<uint8_t> chunk(1 << 20);
    for (;;) {
      ssize_t n = ::read(fd, chunk.data(), chunk.size());
      if (n <= 0) break;
      digest.update(chunk.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    auto result = bm::diagnostics::verify_update_signature(
        digest, sig_text, "FYG/tMQ4nyWrKp1xBJqNJIJMT237p8wgx6ILXpMGwaA=", "brimsel-update-v1.0");
    benchmark::DoNotOptimize(result);
    ours_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  auto start = std::chrono::steady_clock::now();
  std::string cmd = "openssl dgst -sha512 '" + file.string() + "' > /dev/null";
  int rc = std::system(cmd.c_str());
  double openssl_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["openssl_ms"] = rc == 0 ? openssl_s * 1000 : -1;
  state.counters["ratio"] =
      rc == 0 ? (ours_s / static_cast<double>(state.iterations())) / openssl_s : -1;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_VerifyPackage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
