// The change feed's largest page (200 entries, each with its node): reading it
// from the server's text and writing it for the app layer.

#include <benchmark/benchmark.h>

#include <string>

#include "api/changes.h"

namespace {

// Builds the page as one line of JSON, numbering the entries from 0: the first has cursor c0, node
// n0 and etag e0. The comma goes before each entry but the first, so a count of 0 still gives a
// valid, empty list.
std::string page_text(int entries) {
  std::string text = R"({"cursor":"c-end","reset":false,"has_more":true,"changes":[)";
  for (int i = 0; i < entries; ++i) {
    if (i > 0) text += ',';
    std::string n = std::to_string(i);
    text +=
        R"({"cursor":"c)" + n + R"(","op":"updated","node_id":"n)" + n +
        R"(","at":"2024-05-01T12:00:00.250+03:00","node":{"id":"n)" + n +
        R"(","type":"file","name":"Отчёт )" + n + R"(.docx","parent_id":"p1","etag":"e)" + n +
        R"(","size":1048576,"modified_at":"2024-05-01T12:00:00Z","sha256":"00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff",)"
        R"("can":{"read":true,"write":true},"tags":[{"id":"t"}]}})";
  }
  return text + "]}";
}

void BM_ReadChangesPage(benchmark::State& state) {
  std::string text = page_text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A new page for each pass, so no memory kept from the pass before makes the reading cheaper.
    bm::api::ChangesPage page;
    bm::json::Error error;
    bool ok = bm::json::from_text(text, page, error);
    benchmark::DoNotOptimize(ok);
  }
  // Counts bytes of UTF-8 text, in which a Cyrillic letter takes two.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadChangesPage)->Arg(200);

void BM_WriteChangesPage(benchmark::State& state) {
  std::string text = page_text(static_cast<int>(state.range(0)));
  bm::api::ChangesPage page;
  bm::json::Error error;
  // The page is read once, outside the timing; the loop covers both building the value tree and
  // turning it into text.
  if (!bm::json::from_text(text, page, error)) state.SkipWithError("page does not read");
  for (auto _ : state) {
    std::string out = bm::json::dump(bm::api::changes_page_to_value(page));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_WriteChangesPage)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
