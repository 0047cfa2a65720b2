// The request reader against nlohmann::json::parse on the same 1 MiB request:
// a command with nested arguments of strings, numbers and arrays.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/request.h"

namespace {

// Items are added whole until the text reaches `target` bytes, so the result runs past it by part
// of an item plus the closing brackets.
std::string make_request(size_t target) {
  std::string s =
      "{\"cmd\":\"upload_batch\",\"instance\":\"main\",\"options\":{\"overwrite\":true,"
      "\"chunk\":8388608,\"ratio\":0.75},\"items\":[";
  // The fixed seed makes every run parse identical text. It must not be zero, since the shifts and
  // xors below would then yield zero forever.
  uint64_t state = 88172645463325252ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (size_t i = 0; s.size() < target; ++i) {
    if (i > 0) s += ',';
    // One draw feeds the id, size, offset, score and etag of an item.
    uint64_t r = next();
    s += "{\"id\":\"n" + std::to_string(r % 1000000007) + "\",";
    // The name mixes two-byte UTF-8 letters with escaped quotes, so a parser cannot take the
    // string as plain ASCII.
    s += "\"name\":\"\xd0\x9e\xd1\x82\xd1\x87\xd1\x91\xd1\x82 " + std::to_string(i) +
         " \\\"final\\\".pdf\",";
    s += "\"path\":[\"home\",\"docs\",\"2024\",\"q" + std::to_string(i % 4) + "\"],";
    s += "\"size\":" + std::to_string(r % 100000000) + ",";
    s += "\"offset\":-" + std::to_string(r % 977) + ",";
    // std::to_string prints six decimals: a remainder of 64 gives 64 / 128 = "0.500000".
    s += "\"score\":" + std::to_string(static_cast<double>(r % 10000) / 128.0) + ",";
    s += "\"mtime\":\"2024-05-01T09:00:00.250+00:00\",\"shared\":" +
         std::string(i % 3 ? "false" : "true") + ",";
    s += "\"meta\":{\"etag\":\"" + std::to_string(r) +
         "\",\"parts\":[1,2,3,5,8,13],\"owner\":null}}";
  }
  s += "]}";
  return s;
}

// Built on the first call, which both benchmarks make before their timed loops.
const std::string& request_text() {
  static const std::string text = make_request(1 << 20);
  return text;
}

void BM_ReadRequest(benchmark::State& state) {
  const std::string& text = request_text();
  for (auto _ : state) {
    // Declared inside the loop, so building and destroying the request is timed too.
    bm::Request req;
    bm::json::Error error;
    bool ok = bm::read_request(text, req, error);
    if (!ok) state.SkipWithError(error.describe().c_str());
    benchmark::DoNotOptimize(req);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRequest)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = request_text();
  for (auto _ : state) {
    // With exceptions off, bad input comes back as a discarded value, hence the check below.
    nlohmann::json v = nlohmann::json::parse(text, nullptr, false);
    if (v.is_discarded()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
