// Reading a large folder listing: a page of 10,000 nodes (about 5 MB of JSON)
// read straight into a fresh Page<Node> and into one page read before (as a
// listing reads its pages), against nlohmann::json::parse of the same text
// into a DOM. The record reader should take no longer than the DOM parse.
//
// A fresh page also makes and frees every heap block its nodes own (texts
// past the short-text room, generic trees, lists): BM_ReadNodePage reports
// them per node; BM_CopyNodePage makes and frees the nodes and their blocks
// by a deep copy, without reading, and BM_PageBlocksAlone makes and frees
// blocks of the same sizes alone: the allocator's share of a fresh read.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/node.h"
#include "api/page.h"
#include "json/reader.h"
#include "json/reuse.h"

// Counts the blocks made while `counting` is set, and keeps their sizes in
// `block_sizes` while it is given (up to the room it has); this binary only.
namespace {
bool counting = false;
size_t blocks_made = 0;
std::vector<size_t>* block_sizes = nullptr;
}  // namespace

void* operator new(std::size_t n) {
  if (counting) {
    ++blocks_made;
    if (block_sizes != nullptr && block_sizes->size() < block_sizes->capacity()) {
      block_sizes->push_back(n);
    }
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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
  // One more read, untimed, counting the blocks it makes.
  bm::api::Page<bm::api::Node> page;
  bm::json::Error err;
  blocks_made = 0;
  counting = true;
  const bool ok = bm::json::from_text(text, page, err);
  counting = false;
  if (ok) {
    state.counters["blocks_per_node"] =
        static_cast<double>(blocks_made) / static_cast<double>(page.items.size());
  }
}
BENCHMARK(BM_ReadNodePage)->Unit(benchmark::kMillisecond);

// The blocks of a fresh page without the reading: a deep copy of the page
// read once, then freed. Its time per block is the allocator's cost of what
// the nodes' field types own.
void BM_CopyNodePage(benchmark::State& state) {
  bm::api::Page<bm::api::Node> read;
  bm::json::Error err;
  if (!bm::json::from_text(page_text(), read, err)) {
    state.SkipWithError(err.describe().c_str());
    return;
  }
  blocks_made = 0;
  counting = true;
  auto* counted = new bm::api::Page<bm::api::Node>(read);
  counting = false;
  delete counted;
  // The copy's blocks, less the one for the page itself.
  const size_t blocks = blocks_made - 1;
  for (auto _ : state) {
    bm::api::Page<bm::api::Node> copy = read;
    benchmark::DoNotOptimize(copy.items.data());
  }
  state.counters["blocks_per_node"] =
      static_cast<double>(blocks) / static_cast<double>(read.items.size());
  state.counters["ns_per_block"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(blocks) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CopyNodePage)->Unit(benchmark::kMillisecond);

// The allocator alone: the blocks of a fresh read, of the same sizes and in
// the same order, made and freed with nothing written into them; the largest
// (the node list) is freed last, as a page frees it after its nodes.
void BM_PageBlocksAlone(benchmark::State& state) {
  std::vector<size_t> sizes;
  sizes.reserve(size_t{1} << 17);
  size_t nodes = 0;
  {
    bm::api::Page<bm::api::Node> page;
    bm::json::Error err;
    block_sizes = &sizes;
    counting = true;
    const bool ok = bm::json::from_text(page_text(), page, err);
    counting = false;
    block_sizes = nullptr;
    if (!ok) {
      state.SkipWithError(err.describe().c_str());
      return;
    }
    nodes = page.items.size();
  }
  const auto largest = static_cast<size_t>(
      std::distance(sizes.begin(), std::max_element(sizes.begin(), sizes.end())));
  std::vector<void*> blocks(sizes.size());
  for (auto _ : state) {
    for (size_t i = 0; i < sizes.size(); ++i) {
      blocks[i] = std::malloc(sizes[i]);
      benchmark::DoNotOptimize(blocks[i]);
    }
    for (size_t i = 0; i < sizes.size(); ++i) {
      if (i != largest) std::free(blocks[i]);
    }
    std::free(blocks[largest]);
    benchmark::ClobberMemory();
  }
  state.counters["blocks_per_node"] =
      static_cast<double>(sizes.size()) / static_cast<double>(nodes);
  state.counters["ns_per_block"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(sizes.size()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PageBlocksAlone)->Unit(benchmark::kMillisecond);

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
