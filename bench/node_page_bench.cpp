// Reading a large folder listing: a page of 10,000 nodes (about 5 MB of JSON)
// read straight into a fresh Page<Node> and into one page read before (as a
// listing reads its pages), against nlohmann::json::parse of the same text
// into a DOM. The record reader should take no longer than the DOM parse.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "api/node.h"
#include "api/page.h"
#include "json/reader.h"
#include "json/reuse.h"

namespace {

std::string node_text(int i) {
  std::string id = std::to_string(i);
  bool folder = i % 7 == 0;
  std::string s = "{";
  s += R"("id":"n)" + id + R"(a8f3c2",)";
  s += std::string(R"("type":")") + (folder ? "folder" : "file") + R"(",)";
  s += R"("name":"Отчёт )" + id + (folder ? "" : R"( \"итог\".pdf)") + R"(",)";
  s += R"("parent_id":"root",)";
  s += R"("etag":"\")" + id + R"(-17\"",)";
  if (!folder) s += R"("size":)" + std::to_string(1000 + i * 37) + ",";
  s += R"("modified_at":"2024-05-01T12:00:)" + std::to_string(10 + i % 50) + R"(.250+03:00",)";
  if (i % 3 == 0) s += R"("created_at":"2024-04-30 08:15:00",)";
  s += R"("version_id":"v_)" + id + R"(",)";
  if (!folder) {
    if (i % 2 == 0)
      s += R"("sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)";
    s += R"("mime":"application/pdf",)";
  }
  s += R"("owner":"u_1001",)";
  if (i % 5 == 0) s += R"("labels":[{"id":"lb_1","title":"Важно","color":"#ff0000"}],)";
  s +=
      R"("can":{"read":true,"download":true,"write":true,"create_children":)" +
      std::string(folder ? "true" : "false") +
      R"(,"rename":true,"move":true,"delete":true,"share":true,"public_link":false,"offline":true,"create_shortcut":true},)";
  if (i % 2 == 1) s += R"("web_url":"https://h.example/n/)" + id + R"(",)";
  s += R"("favorite":)" + std::string(i % 3 == 0 ? "true" : "false") + ",";
  if (i % 4 == 0) s += R"("created_by":{"id":"u_1001","name":"Ольга"},"tags":[{"id":"tg_5"}],)";
  s += R"("comments_count":2)";
  s += "}";
  return s;
}

const std::string& page_text() {
  static const std::string text = [] {
    std::string s = R"({"items":[)";
    for (int i = 0; i < 10000; ++i) {
      if (i) s += ",\n";
      s += node_text(i);
    }
    s += R"(],"next_cursor":"cur_10000"})";
    return s;
  }();
  return text;
}

void BM_ReadNodePage(benchmark::State& state) {
  const std::string& text = page_text();
  for (auto _ : state) {
    bm::api::Page<bm::api::Node> page;
    bm::json::Error err;
    if (!bm::json::from_text(text, page, err)) {
      state.SkipWithError(err.describe().c_str());
      break;
    }
    benchmark::DoNotOptimize(page.items.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_ReadNodePage)->Unit(benchmark::kMillisecond);

// The same page read again and again into one page, as a listing reads its
// pages: the items' texts and lists keep their room from one read to the
// next.
void BM_RereadNodePage(benchmark::State& state) {
  const std::string& text = page_text();
  bm::api::Page<bm::api::Node> page;
  for (auto _ : state) {
    bm::json::Error err;
    if (!bm::json::reread_text(text, page, err)) {
      state.SkipWithError(err.describe().c_str());
      break;
    }
    benchmark::DoNotOptimize(page.items.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RereadNodePage)->Unit(benchmark::kMillisecond);

void BM_NlohmannDomParse(benchmark::State& state) {
  const std::string& text = page_text();
  for (auto _ : state) {
    nlohmann::json dom = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(dom);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_NlohmannDomParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
